# Tarn against SQLite on the same workloads in one run: bulk load, single appends on a shared
# table, point lookups and locates by primary key (also through the table cursor), an ordered
# scan by a case-insensitive string index, random updates of an indexed integer and random
# deletes; 1 MB BLOB reads and writes against pread/pwrite, and unpacking a content archive
# against raw zlib inflate.
if(TARGET SQLite::SQLite3 AND TARGET tarn_dataset AND TARGET tarvalo_content)
  tarn_add_benchmark(sqlite_comparison_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sqlite_comparison_bench.cc
    LIBS tarn_dataset tarn_data tarn_index tarn_blob tarn_base tarvalo_content ZLIB::ZLIB
         SQLite::SQLite3)
else()
  message(STATUS "SQLite, the dataset layer or the content library missing: sqlite_comparison_bench is not built")
endif()
