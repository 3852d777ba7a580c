# Loading a 1 MB RTF tutorial, and the sample's tutorials, into the Qt rich-text control.
if(TARGET tarvalo_gui)
  tarn_add_benchmark(rich_text_view_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/rich_text_view_bench.cc
                     LIBS tarvalo_gui)
  if(TARGET rich_text_view_bench)
    target_compile_definitions(rich_text_view_bench PRIVATE
      TARVALO_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples/knowledge")
  endif()
endif()
