# Content archives: unpacking against zlib's own raw inflate of the same stream.
if(TARGET tarvalo_content)
  tarn_add_benchmark(content_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/content_bench.cc
    LIBS tarvalo_content ZLIB::ZLIB)
endif()
