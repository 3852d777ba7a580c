# The export's HTML, Markdown and RTF writers over a generated branch.
tarn_add_benchmark(export_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_bench.cc
  LIBS tarvalo_app_export)
