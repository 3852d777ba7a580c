# Imports of a generated Devhelp book: topics per second from the book file to the renamed table.
if(TARGET tarvalo_import)
  tarn_add_benchmark(book_import_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/book_import_bench.cc
    LIBS tarvalo_import)
endif()
