# Single appends, updates and deletes on a shared table, each its own commit: the time and
# (under strace -c) the system calls of one shared change.
tarn_add_benchmark(shared_write_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/shared_write_bench.cc
  LIBS tarn_data tarn_index tarn_blob tarn_base)
