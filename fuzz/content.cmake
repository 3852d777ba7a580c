# Content archives: UnpackContent over arbitrary Content values.
if(TARGET tarvalo_content)
  tarn_add_fuzzer(content_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/content_fuzz.cc
    LIBS tarvalo_content
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/content)
endif()
