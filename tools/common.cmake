# The --help and --version answers every program shares, with the version CMake writes into
# tarn_version.h. A new program links tarn_program_options and calls AnswerStandardOptions.
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarn_version.h.in ${PROJECT_BINARY_DIR}/generated/tarn_version.h @ONLY)
add_library(tarn_program_options STATIC ${CMAKE_CURRENT_LIST_DIR}/common/program_options.cc)
target_include_directories(tarn_program_options PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
