tarn_add_fuzzer(blob_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/blob_fuzz.cc ${PROJECT_SOURCE_DIR}/tools/tarn/verify_blob.cc
  LIBS tarn_blob
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/blob)
