# Rollback journals rolled back onto a small table's files in a folder of the fuzzer's own.
tarn_add_fuzzer(rollback_journal_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rollback_journal_fuzz.cc
  LIBS tarn_base
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/rollback_journal)
