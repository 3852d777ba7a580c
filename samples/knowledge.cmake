# The sample topic table, built from the folders in knowledge/: build/samples/kb/Teknar-E.DAT
# with Teknar-E.IDX and Teknar-E.BLB. A fixed --modified date keeps the records the same from
# one build to the next.
set(knowledge_dir ${CMAKE_CURRENT_SOURCE_DIR}/knowledge)
set(knowledge_modified 2026-01-01)
file(GLOB_RECURSE knowledge_sources CONFIGURE_DEPENDS ${knowledge_dir}/*)
set(kb_dir ${CMAKE_CURRENT_BINARY_DIR}/kb)
set(kb_table ${kb_dir}/Teknar-E.DAT)
add_custom_command(
  OUTPUT ${kb_table} ${kb_dir}/Teknar-E.IDX ${kb_dir}/Teknar-E.BLB
  COMMAND tarvalo_kb_builder ${knowledge_dir} ${kb_dir} --modified ${knowledge_modified} --replace
  DEPENDS tarvalo_kb_builder ${knowledge_sources}
  COMMENT "Building the sample topic table ${kb_table}")
add_custom_target(knowledge_table ALL DEPENDS ${kb_table})
