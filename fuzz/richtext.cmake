# Reads arbitrary bytes as RTF (or plain text), then checks that writing and reading again
# gives the same document.
tarn_add_fuzzer(richtext_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/richtext_fuzz.cc
  LIBS platform_richtext
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/richtext)
