# Rename journals (the switch-over of a restructure) completed in a folder of the fuzzer's own.
tarn_add_fuzzer(rename_journal_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rename_journal_fuzz.cc
  LIBS tarn_base
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/rename_journal)
