# Filter texts into filter data, and the per-record test of filters over record images.
tarn_add_benchmark(filter_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_bench.cc
  LIBS tarn_filter)
