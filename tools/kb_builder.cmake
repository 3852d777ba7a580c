# tarvalo-kb-builder: builds the topic table "Teknar-E" from a knowledge source folder tree.
file(GLOB kb_builder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/kb_builder/*.cc)
add_executable(tarvalo_kb_builder ${kb_builder_sources})
set_target_properties(tarvalo_kb_builder PROPERTIES OUTPUT_NAME tarvalo-kb-builder)
target_link_libraries(tarvalo_kb_builder PRIVATE tarvalo_topic_table tarvalo_import tarvalo_import_pictures
  tarvalo_content platform_richtext tarn_program_options)
