# `tarn verify` over the three files of damaged tables, through the command's own code.
if(TARGET tarn_data)
  tarn_add_fuzzer(verify_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/verify_fuzz.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/cmd_verify.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/verify_data.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/verify_blob.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/json_writer.cc
    LIBS tarn_data
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/verify)
endif()
