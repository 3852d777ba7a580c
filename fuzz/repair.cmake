# Repair of damaged tables: TDataFile::RepairTable over arbitrary ".DAT", ".IDX" and ".BLB"
# bytes, and the checks of `tarn verify` over every table it rebuilds.
if(TARGET tarn_data)
  tarn_add_fuzzer(repair_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/repair_fuzz.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/verify_data.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/verify_blob.cc
    LIBS tarn_data
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/repair)
endif()
