# Appends, updates and deletes on damaged tables, each refused with an engine error or leaving
# a table that `tarn verify` (the command's own code) still finds sound.
if(TARGET tarn_data)
  tarn_add_fuzzer(damaged_write_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/damaged_write_fuzz.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/cmd_verify.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/verify_data.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/verify_blob.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/json_writer.cc
    LIBS tarn_data
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/damaged_write)
endif()
