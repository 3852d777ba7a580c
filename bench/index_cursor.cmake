tarn_add_benchmark(index_cursor_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/index_cursor_bench.cc
  LIBS tarn_index tarn_base)
