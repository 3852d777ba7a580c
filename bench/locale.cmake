# Locale comparison of table strings: with a language driver (ICU collator) and without.
tarn_add_benchmark(locale_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/locale_bench.cc
  LIBS tarn_base)
