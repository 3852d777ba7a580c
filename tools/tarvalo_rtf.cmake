# tarvalo-rtf: prints the text, model, links or rewritten RTF of a rich-text file.
add_executable(tarvalo_rtf ${CMAKE_CURRENT_LIST_DIR}/tarvalo_rtf/main.cc)
set_target_properties(tarvalo_rtf PROPERTIES OUTPUT_NAME tarvalo-rtf)
target_link_libraries(tarvalo_rtf PRIVATE platform_richtext tarn_program_options)
