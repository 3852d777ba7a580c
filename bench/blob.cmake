tarn_add_benchmark(blob_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/blob_bench.cc LIBS tarn_blob)
