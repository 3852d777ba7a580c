# Reading and writing a 1 MB RTF document.
tarn_add_benchmark(richtext_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/richtext_bench.cc LIBS platform_richtext)
