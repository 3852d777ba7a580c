# tarn-stress: several processes change one shared table at random for a while; the run then
# checks the table against what the processes logged and runs `tarn verify` on it.
file(GLOB tarn_stress_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tarn_stress/*.cc)
add_executable(tarn_stress ${tarn_stress_sources})
set_target_properties(tarn_stress PROPERTIES OUTPUT_NAME tarn-stress)
target_link_libraries(tarn_stress PRIVATE tarn_data tarn_program_options)
# The final check runs the `tarn` program that is built beside it.
add_dependencies(tarn_stress tarn)
