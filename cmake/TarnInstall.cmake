# The installed engine and programs.
#
# libtarn (Tarn::Tarn) is one library made of the objects of the dataset layer and everything
# it needs (the engine folders, platform/db, the content archives): shared with
# BUILD_SHARED_LIBS (libtarn.so.0, its exports limited by tarn.map to the tarn::, platform::
# and tarvalo:: namespaces), else static (libtarn.a). The programs of this tree keep linking the
# folder libraries, so that nothing of theirs depends on how the library is built.
#
# Components, one per Debian package: libtarn0 (the shared library), libtarn-dev (headers,
# the library to link, the CMake package and tarn.pc), tarn-tools (tarn, tarn-stress) and
# tarvalo (the program, the knowledge base builder, tarvalo-rtf, the sample knowledge base,
# the desktop entry, metainfo and icons).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TARN_LIBRARY_PARTS
  platform_db tarn_base tarn_data_format tarn_data tarn_index tarn_blob tarn_filter tarn_dataset
  tarvalo_content)
# The public headers; the install takes them with every header of the tree they include.
set(TARN_PUBLIC_HEADERS
  engine/dataset/tarn_table.h
  engine/dataset/tarn_session.h
  engine/dataset/tarn_database.h
  content/content_archive.h
  content/content_packer.h)

set(tarn_objects)
foreach(part IN LISTS TARN_LIBRARY_PARTS)
  if(TARGET ${part})
    list(APPEND tarn_objects $<TARGET_OBJECTS:${part}>)
  endif()
endforeach()
add_library(tarn_library ${tarn_objects})
add_library(Tarn::Tarn ALIAS tarn_library)
set_target_properties(tarn_library PROPERTIES
  OUTPUT_NAME tarn
  EXPORT_NAME Tarn
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
target_link_libraries(tarn_library PRIVATE ICU::uc ICU::i18n ICU::data ZLIB::ZLIB PkgConfig::LIBDEFLATE
                      Threads::Threads)
target_include_directories(tarn_library INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
  $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/tarn>)
target_compile_features(tarn_library INTERFACE cxx_std_20)
if(BUILD_SHARED_LIBS)
  # The public headers' inline code reaches deep into the engine's classes (the table cursor
  # holds a data file, whose inline members use the index and BLOB files), so the exports
  # follow the namespaces rather than export marks on each class: everything of tarn::,
  # platform:: and tarvalo:: is exported, and nothing else (no standard-library instances,
  # nothing of the static libraries linked in).
  set(tarn_map ${PROJECT_SOURCE_DIR}/cmake/tarn.map)
  target_link_options(tarn_library PRIVATE -Wl,--version-script=${tarn_map} -Wl,--no-undefined)
  set_property(TARGET tarn_library APPEND PROPERTY LINK_DEPENDS ${tarn_map})
endif()

# ---- The header closure: the public headers and every header of the tree they include ----
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -MM -I${PROJECT_SOURCE_DIR} -I${PROJECT_BINARY_DIR}/generated
          -x c++ ${TARN_PUBLIC_HEADERS}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE tarn_header_deps
  RESULT_VARIABLE tarn_header_result
  ERROR_VARIABLE tarn_header_error)
if(NOT tarn_header_result EQUAL 0)
  message(FATAL_ERROR "Cannot list the headers the public headers include:\n${tarn_header_error}")
endif()
string(REGEX REPLACE "[ \t\r\n\\\\]+" ";" tarn_header_deps "${tarn_header_deps}")
set(TARN_INSTALLED_HEADERS)
foreach(item IN LISTS tarn_header_deps)
  if(item MATCHES ":$" OR NOT item MATCHES "\\.h$")
    continue()
  endif()
  cmake_path(ABSOLUTE_PATH item BASE_DIRECTORY ${PROJECT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE absolute)
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${absolute}" NORMALIZE inside)
  if(inside)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${absolute})
    list(APPEND TARN_INSTALLED_HEADERS ${relative})
  endif()
endforeach()
list(REMOVE_DUPLICATES TARN_INSTALLED_HEADERS)
foreach(header IN LISTS TARN_INSTALLED_HEADERS)
  cmake_path(GET header PARENT_PATH folder)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarn/${folder} COMPONENT libtarn-dev)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/generated/tarn_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarn COMPONENT libtarn-dev)

# ---- The library, its CMake package and its pkg-config file ----
install(TARGETS tarn_library EXPORT TarnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libtarn0 NAMELINK_COMPONENT libtarn-dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libtarn-dev)
set(tarn_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Tarn)
install(EXPORT TarnTargets NAMESPACE Tarn:: DESTINATION ${tarn_cmake_dir} COMPONENT libtarn-dev)
set(TARN_STATIC_LIBRARY OFF)
if(NOT BUILD_SHARED_LIBS)
  set(TARN_STATIC_LIBRARY ON)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TarnConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarnConfig.cmake INSTALL_DESTINATION ${tarn_cmake_dir})
# 0.x releases keep their interface within one minor version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarnConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TarnConfig.cmake ${PROJECT_BINARY_DIR}/TarnConfigVersion.cmake
        DESTINATION ${tarn_cmake_dir} COMPONENT libtarn-dev)
# The file finds the prefix from its own place, so that it serves any install prefix.
set(tarn_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
string(REGEX REPLACE "[^/]+" ".." TARN_PC_PREFIX_FROM_FILE "${tarn_pc_dir}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarn.pc.in ${PROJECT_BINARY_DIR}/tarn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarn.pc DESTINATION ${tarn_pc_dir} COMPONENT libtarn-dev)

# ---- Programs ----
foreach(program tarn tarn_stress)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tarn-tools)
  endif()
endforeach()
foreach(program tarvalo tarvalo_kb_builder tarvalo_rtf tarvalo_export)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tarvalo)
  endif()
endforeach()

# The sample knowledge base, where an installed tarvalo finds it (../share/tarvalo/).
if(TARGET knowledge_table)
  foreach(extension DAT IDX BLB)
    install(FILES ${PROJECT_BINARY_DIR}/samples/kb/Teknar-E.${extension}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvalo COMPONENT tarvalo)
  endforeach()
endif()

# ---- Desktop entry, metainfo and icons ----
set(tarvalo_id org.tarvalo.Tarvalo)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
if(TARGET tarvalo)
  configure_file(${packaging_dir}/${tarvalo_id}.metainfo.xml ${PROJECT_BINARY_DIR}/packaging/${tarvalo_id}.metainfo.xml @ONLY)
  install(FILES ${packaging_dir}/${tarvalo_id}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tarvalo)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${tarvalo_id}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT tarvalo)
  install(FILES ${packaging_dir}/${tarvalo_id}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT tarvalo)
  # The PNG icons are drawn by the program's own icon code.
  add_executable(tarvalo_render_icons ${packaging_dir}/render_icons.cc)
  target_link_libraries(tarvalo_render_icons PRIVATE tarvalo_gui)
  set(icon_dir ${PROJECT_BINARY_DIR}/packaging/icons)
  set(icon_files)
  foreach(size 16 32 48 64 128 256)
    list(APPEND icon_files ${icon_dir}/${size}x${size}/apps/${tarvalo_id}.png)
  endforeach()
  add_custom_command(OUTPUT ${icon_files}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:tarvalo_render_icons> ${icon_dir}
    DEPENDS tarvalo_render_icons
    COMMENT "Drawing the program's icons")
  add_custom_target(tarvalo_icons ALL DEPENDS ${icon_files})
  install(DIRECTORY ${icon_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT tarvalo)
endif()

# ---- Man pages (help2man over each program's --help and a written part) and completion ----
find_program(HELP2MAN help2man)
set(man_programs
  "tarn:tarn:tarn-tools"
  "tarn_stress:tarn-stress:tarn-tools"
  "tarvalo:tarvalo:tarvalo"
  "tarvalo_kb_builder:tarvalo-kb-builder:tarvalo"
  "tarvalo_rtf:tarvalo-rtf:tarvalo"
  "tarvalo_export:tarvalo-export:tarvalo")
if(HELP2MAN)
  set(man_pages)
  foreach(entry IN LISTS man_programs)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 name)
    list(GET entry 2 component)
    if(NOT TARGET ${target})
      continue()
    endif()
    set(page ${PROJECT_BINARY_DIR}/man/${name}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
              ${HELP2MAN} --no-info --section=1 --source=Tarvalo --no-discard-stderr
              --include=${packaging_dir}/man/${name}.h2m --output=${PROJECT_BINARY_DIR}/man/${name}.1
              $<TARGET_FILE:${target}>
      COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/man/${name}.1
      DEPENDS ${target} ${packaging_dir}/man/${name}.h2m
      COMMENT "Writing the man page ${name}.1")
    list(APPEND man_pages ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
else()
  message(STATUS "help2man not found: the man pages are not built")
endif()
if(TARGET tarn)
  install(FILES ${packaging_dir}/tarn.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tarn
          COMPONENT tarn-tools)
endif()

# ---- Tests of the installed tree ----
block()
  set(install_test_flags "")
  if(TARN_SANITIZE)
    set(install_test_flags "-fsanitize=address,undefined")
  endif()
  # The README's example program, built with find_package(Tarn) and with pkg-config against a
  # scratch prefix the build is installed to.
  add_test(NAME install_example_program
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${PROJECT_BINARY_DIR}/install-test -DFLAGS=${install_test_flags}
      -DCXX=${CMAKE_CXX_COMPILER} -DGENERATOR=${CMAKE_GENERATOR}
      -DSHARED=${BUILD_SHARED_LIBS}
      -P ${PROJECT_SOURCE_DIR}/tests/install/example_program_test.cmake)
  set_tests_properties(install_example_program PROPERTIES
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    TIMEOUT 300)
endblock()
