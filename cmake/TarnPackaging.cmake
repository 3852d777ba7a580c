# Debian packages through CPack, one per install component (cmake/TarnInstall.cmake):
#   cpack --config build/CPackConfig.cmake        (scripts/package does this from a Release tree)
# libtarn0 exists only in a shared build (BUILD_SHARED_LIBS); a static build's libtarn-dev
# holds libtarn.a instead. Dependencies come from dpkg-shlibdeps.
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(tarn_packages libtarn-dev tarn-tools tarvalo)
if(BUILD_SHARED_LIBS)
  list(PREPEND tarn_packages libtarn0)
endif()

# Each package carries the copyright file and the changelog Debian asks for.
configure_file(${packaging_dir}/changelog ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND sh -c "gzip -9n -c changelog > changelog.gz" VERBATIM
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
  COMMENT "Compressing the Debian changelog")
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
foreach(package IN LISTS tarn_packages)
  install(FILES ${packaging_dir}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${package})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvalo)
set(CPACK_PACKAGE_VENDOR "Tarvalo developers")
set(CPACK_PACKAGE_CONTACT "Tarvalo developers <dev@tarvalo.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL ${tarn_packages})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.tarvalo.org/")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_LIBTARN0_PACKAGE_NAME libtarn0)
set(CPACK_DEBIAN_LIBTARN0_PACKAGE_SECTION libs)
# Our own shlibs file (what programs built against libtarn.so.0 depend on) and an ldconfig
# trigger in place of maintainer scripts.
configure_file(${packaging_dir}/libtarn0.shlibs ${PROJECT_BINARY_DIR}/packaging/libtarn0/shlibs @ONLY)
configure_file(${packaging_dir}/libtarn0.triggers ${PROJECT_BINARY_DIR}/packaging/libtarn0/triggers COPYONLY)
set(CPACK_DEBIAN_LIBTARN0_PACKAGE_CONTROL_EXTRA
  ${PROJECT_BINARY_DIR}/packaging/libtarn0/shlibs ${PROJECT_BINARY_DIR}/packaging/libtarn0/triggers)
set(CPACK_DEBIAN_LIBTARN0_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_LIBTARN0_DESCRIPTION "embedded ISAM storage engine - shared library
Tarn keeps tables as a data file of fixed-length records (.DAT), an index file
of B+-trees (.IDX) and a BLOB file (.BLB); several programs share a table
through byte-range locks, without a server.
.
This package holds the shared library.")

set(CPACK_DEBIAN_LIBTARN-DEV_PACKAGE_NAME libtarn-dev)
set(CPACK_DEBIAN_LIBTARN-DEV_PACKAGE_SECTION libdevel)
if(BUILD_SHARED_LIBS)
  set(CPACK_DEBIAN_LIBTARN-DEV_PACKAGE_DEPENDS "libtarn0 (= ${PROJECT_VERSION})")
else()
  set(CPACK_DEBIAN_LIBTARN-DEV_PACKAGE_DEPENDS "libicu-dev, zlib1g-dev, libdeflate-dev")
endif()
set(CPACK_COMPONENT_LIBTARN-DEV_DESCRIPTION "embedded ISAM storage engine - development files
Tarn keeps tables as a data file of fixed-length records (.DAT), an index file
of B+-trees (.IDX) and a BLOB file (.BLB); several programs share a table
through byte-range locks, without a server.
.
This package holds the headers, the CMake package Tarn (target Tarn::Tarn) and
the pkg-config file tarn.pc.")

set(CPACK_DEBIAN_TARN-TOOLS_PACKAGE_NAME tarn-tools)
set(CPACK_DEBIAN_TARN-TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TARN-TOOLS_DESCRIPTION "inspect, check and change Tarn tables
tarn prints a table's headers, indexes and records as JSON, counts and finds
records, verifies all three files of a table, creates tables from a JSON
schema, loads, updates and deletes records and restructures tables.
tarn-stress lets several processes change one table at random and checks the
result.")

set(CPACK_DEBIAN_TARVALO_PACKAGE_NAME tarvalo)
set(CPACK_DEBIAN_TARVALO_PACKAGE_SECTION misc)
# Programming references whose Devhelp books File > Import book... lists.
set(CPACK_DEBIAN_TARVALO_PACKAGE_SUGGESTS "cppreference-doc-en-html")
set(CPACK_COMPONENT_TARVALO_DESCRIPTION "desktop knowledge base of programming topics
Tarvalo shows a tree of programming topics, each with a tutorial, an example
and the user's own notes, with links between topics, history and bookmarks.
It keeps its knowledge base in tables of the Tarn storage engine.
.
This package holds the program, the sample knowledge base, the knowledge base
builder (which also imports documentation books and folders of HTML or Markdown
pages), tarvalo-rtf and tarvalo-export.")

include(CPack)

# ---- Test: the packages, unpacked into a scratch root, run from there ----
add_test(NAME install_debian_packages
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK_DIR=${PROJECT_BINARY_DIR}/package-test
    "-DPACKAGES=${tarn_packages}"
    -P ${PROJECT_SOURCE_DIR}/tests/install/debian_packages_test.cmake)
set_tests_properties(install_debian_packages PROPERTIES
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0" TIMEOUT 600 RUN_SERIAL ON)

# ---- Test: the desktop entry and the metainfo are what desktops and software centres read ----
find_program(APPSTREAMCLI appstreamcli)
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(APPSTREAMCLI AND TARGET tarvalo)
  add_test(NAME install_metainfo_valid
    COMMAND ${APPSTREAMCLI} validate --no-net --pedantic
            ${PROJECT_BINARY_DIR}/packaging/org.tarvalo.Tarvalo.metainfo.xml)
endif()
if(DESKTOP_FILE_VALIDATE AND TARGET tarvalo)
  add_test(NAME install_desktop_entry_valid
    COMMAND ${DESKTOP_FILE_VALIDATE} ${packaging_dir}/org.tarvalo.Tarvalo.desktop)
endif()
