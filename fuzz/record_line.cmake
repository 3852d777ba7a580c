# Record lines of `tarn load` and the key, value and view arguments of `tarn update`, `delete`,
# `dump` and `count`, on a small table in the engine's in-memory files.
if(TARGET tarn_data AND TARGET tarn_filter)
  tarn_add_fuzzer(record_line_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_line_fuzz.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/json_reader.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/json_writer.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/schema_json.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/table_writing.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/field_json.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/record_json.cc
            ${PROJECT_SOURCE_DIR}/tools/tarn/index_view.cc
    LIBS tarn_filter tarn_data
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/record_line)
endif()
