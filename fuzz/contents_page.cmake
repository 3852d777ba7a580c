# Index pages read as contents lists: every entry is a link or a label with entries below it.
if(TARGET tarvalo_import)
  tarn_add_fuzzer(contents_page_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/contents_page_fuzz.cc
    LIBS tarvalo_import
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/contents_page)
endif()
