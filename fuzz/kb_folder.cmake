# The knowledge base builder's folder reader over small generated folders of topics, then the
# rest of the build into a folder of the target's own.
if(TARGET tarn_data AND TARGET tarvalo_content AND TARGET platform_richtext)
  file(GLOB kb_folder_fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/kb_builder/*.cc)
  list(FILTER kb_folder_fuzz_sources EXCLUDE REGEX "/main\\.cc$")
  tarn_add_fuzzer(kb_folder_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/kb_folder_fuzz.cc ${kb_folder_fuzz_sources}
    LIBS tarvalo_topic_table tarvalo_content platform_richtext
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/kb_folder)
endif()
