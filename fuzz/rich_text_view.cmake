# RTF bytes -> model -> QTextDocument -> model, on the offscreen platform.
if(TARGET tarvalo_gui)
  tarn_add_fuzzer(rich_text_view_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/rich_text_view_fuzz.cc
    LIBS tarvalo_gui
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/richtext)
  if(TARGET rich_text_view_fuzz_corpus OR NOT TARN_FUZZ)
    set_tests_properties(rich_text_view_fuzz_corpus PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endif()
