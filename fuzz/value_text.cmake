# Default, limit and filter texts and stored field values from table files: the text
# conversions under each locale's formats, the conversion matrix, LIKE and the locale compare.
tarn_add_fuzzer(value_text_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/value_text_fuzz.cc
  LIBS tarn_base
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/value_text)
