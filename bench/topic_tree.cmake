# Cursor steps on a large topic table with the topic tree attached, and selection by ID in the
# headless tree view.
tarn_add_benchmark(topic_tree_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/topic_tree_bench.cc
  LIBS tarvalo_app)
