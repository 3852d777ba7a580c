# Topic link texts: the links found in a text and the topic numbers read from them.
if(TARGET tarvalo_app_model)
  tarn_add_fuzzer(topic_link_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/topic_link_fuzz.cc
    LIBS tarvalo_app_model platform_richtext
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/topic_link)
endif()
