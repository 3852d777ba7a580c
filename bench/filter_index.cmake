# Filter activation on a large table: a comparison answered by an index against the same
# comparison evaluated record by record.
tarn_add_benchmark(filter_index_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_index_bench.cc
  LIBS tarn_filter tarn_index tarn_base)
