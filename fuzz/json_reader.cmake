# JSON texts for the commands of `tarn`: read, written back with the tool's writer and read again.
tarn_add_fuzzer(json_reader_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_reader_fuzz.cc
          ${PROJECT_SOURCE_DIR}/tools/tarn/json_reader.cc
          ${PROJECT_SOURCE_DIR}/tools/tarn/json_writer.cc
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/json_reader)
