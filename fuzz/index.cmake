tarn_add_fuzzer(index_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/index_fuzz.cc
  LIBS tarn_index tarn_base
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/index)
