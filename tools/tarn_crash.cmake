# tarn-crash: writers in shared and exclusive mode are killed (SIGKILL) at random moments; after
# each kill the table must open, verify, and hold every change its writers reported committed.
file(GLOB tarn_crash_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tarn_crash/*.cc)
add_executable(tarn_crash ${tarn_crash_sources}
  ${CMAKE_CURRENT_LIST_DIR}/tarn_stress/child_processes.cc
  ${CMAKE_CURRENT_LIST_DIR}/tarn_stress/stress_table.cc)
set_target_properties(tarn_crash PROPERTIES OUTPUT_NAME tarn-crash)
target_link_libraries(tarn_crash PRIVATE tarn_data tarn_program_options)
add_dependencies(tarn_crash tarn)
