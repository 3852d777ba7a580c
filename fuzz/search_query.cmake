# Reads arbitrary bytes as the text of a search and runs it over a small index in memory.
tarn_add_fuzzer(search_query_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_query_fuzz.cc
  LIBS tarvalo_app_search
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/search_query)
