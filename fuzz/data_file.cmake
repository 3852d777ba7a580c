# Data files: TDataFile opening and reading every record of arbitrary ".DAT" bytes.
if(TARGET tarn_data)
  tarn_add_fuzzer(data_file_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/data_file_fuzz.cc
    LIBS tarn_data
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/data_file)
endif()
