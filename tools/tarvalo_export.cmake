# tarvalo-export: a topic or a branch of a topic table as HTML, Markdown, RTF or PDF.
if(TARGET tarvalo_qt_text)
  add_executable(tarvalo_export ${CMAKE_CURRENT_LIST_DIR}/tarvalo_export/main.cc)
  set_target_properties(tarvalo_export PROPERTIES OUTPUT_NAME tarvalo-export)
  target_link_libraries(tarvalo_export PRIVATE tarvalo_qt_text tarn_program_options)
endif()
