# Reads arbitrary bytes as a topic's texts and runs them through the export's link rewriting,
# the Markdown writer and the combined document with its RTF.
tarn_add_fuzzer(export_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_fuzz.cc
  LIBS tarvalo_app_export
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/export)
