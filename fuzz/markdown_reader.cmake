# Reads arbitrary bytes as Markdown, then checks that the document survives RTF.
tarn_add_fuzzer(markdown_reader_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/markdown_reader_fuzz.cc
  LIBS platform_richtext
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/markdown_reader)
