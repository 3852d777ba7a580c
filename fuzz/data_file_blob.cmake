# Tables with a BLOB file: BLOB values read through TDataFile and the data file checker of
# `tarn verify`, on arbitrary ".DAT" and ".BLB" bytes.
if(TARGET tarn_data)
  tarn_add_fuzzer(data_file_blob_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/data_file_blob_fuzz.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/verify_data.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/verify_blob.cc
    LIBS tarn_data
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/data_file_blob)
endif()
