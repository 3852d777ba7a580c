# The meaning of `tarn create` schemas: definitions made from parsed JSON and the table created
# from them in a folder of the target's own.
if(TARGET tarn_data)
  tarn_add_fuzzer(schema_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/schema_fuzz.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/json_reader.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/json_writer.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/schema_json.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/table_writing.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/field_json.cc
    LIBS tarn_data
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/schema)
endif()
