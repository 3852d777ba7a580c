# Reads arbitrary bytes as an HTML page, then checks that the document survives RTF.
tarn_add_fuzzer(html_reader_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/html_reader_fuzz.cc
  LIBS platform_richtext
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/html_reader)
