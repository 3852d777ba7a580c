# The settings file of the knowledge base application, read and written through the settings
# store in a folder of the target's own.
if(TARGET platform_ui)
  tarn_add_fuzzer(settings_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_fuzz.cc
    LIBS platform_ui
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/settings)
endif()
