# Filter texts (parsed into filter data against a fixed field list, then evaluated over a few
# records) and filter data (decoded as a table's filter would decode it, then evaluated).
tarn_add_fuzzer(filter_text_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_text_fuzz.cc ${CMAKE_CURRENT_LIST_DIR}/filter_fuzz_table.cc
  LIBS tarn_filter
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/filter/text)
tarn_add_fuzzer(filter_data_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_data_fuzz.cc ${CMAKE_CURRENT_LIST_DIR}/filter_fuzz_table.cc
  LIBS tarn_filter
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/filter/data)
