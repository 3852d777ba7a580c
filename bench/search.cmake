# Search over a generated knowledge base: index build, updates, queries, the title filter.
tarn_add_benchmark(search_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/search_bench.cc
  LIBS tarvalo_app_search tarvalo_app)
