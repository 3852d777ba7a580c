# Devhelp books: read, then planned as a topic tree whose invariants must hold.
if(TARGET tarvalo_import)
  tarn_add_fuzzer(devhelp_book_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/devhelp_book_fuzz.cc
    LIBS tarvalo_import
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/devhelp_book)
endif()
