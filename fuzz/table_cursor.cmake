# Damaged tables read through TDataFile's cursor: the input holds a data file, an index file
# and an optional BLOB file, then the bytes that steer the walks, searches and ranges.
if(TARGET tarn_data)
  tarn_add_fuzzer(table_cursor_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/table_cursor_fuzz.cc
    LIBS tarn_data
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/table_cursor)
endif()
