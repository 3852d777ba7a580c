# tarvalo-search: the full-text search over a topic table from the command line.
add_executable(tarvalo_search ${CMAKE_CURRENT_LIST_DIR}/tarvalo_search/main.cc
  ${CMAKE_CURRENT_LIST_DIR}/tarn/json_writer.cc)
set_target_properties(tarvalo_search PROPERTIES OUTPUT_NAME tarvalo-search)
target_link_libraries(tarvalo_search PRIVATE tarvalo_app_search tarn_program_options)
