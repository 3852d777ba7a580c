# Builds the Debian packages from the built tree, unpacks them with dpkg -x into a scratch
# root and runs the programs from there. Run with cmake -P and -DBUILD_DIR, WORK_DIR and
# PACKAGES (the package names the build makes).
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "${shown}\nfailed (${result}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_contains text part what)
  string(FIND "${text}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what} lacks \"${part}\":\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(root ${WORK_DIR}/root)
file(MAKE_DIRECTORY ${root})
# gzip: the test's packages need no small size, and xz of unstripped sanitizer builds is slow.
run(cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/out -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip)

foreach(package IN LISTS PACKAGES)
  file(GLOB deb ${WORK_DIR}/out/${package}_*.deb)
  if(NOT deb)
    message(FATAL_ERROR "no package ${package} was made")
  endif()
  run(dpkg-deb --field ${deb} Package Version Depends Suggests)
  set(fields_${package} "${run_output}")
  run(dpkg -x ${deb} ${root})
  if(NOT EXISTS ${root}/usr/share/doc/${package}/copyright)
    message(FATAL_ERROR "${package} has no copyright file")
  endif()
endforeach()

foreach(file
    usr/bin/tarn usr/bin/tarn-stress usr/bin/tarvalo usr/bin/tarvalo-kb-builder usr/bin/tarvalo-rtf
    usr/bin/tarvalo-export
    usr/share/tarvalo/Teknar-E.DAT usr/share/tarvalo/Teknar-E.IDX usr/share/tarvalo/Teknar-E.BLB
    usr/share/applications/org.tarvalo.Tarvalo.desktop
    usr/share/metainfo/org.tarvalo.Tarvalo.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/org.tarvalo.Tarvalo.svg
    usr/share/icons/hicolor/16x16/apps/org.tarvalo.Tarvalo.png
    usr/share/icons/hicolor/256x256/apps/org.tarvalo.Tarvalo.png
    usr/share/bash-completion/completions/tarn
    usr/share/man/man1/tarn.1.gz usr/share/man/man1/tarvalo.1.gz)
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "the packages hold no ${file}")
  endif()
endforeach()
file(GLOB_RECURSE headers RELATIVE ${root} ${root}/usr/include/tarn/engine/dataset/tarn_table.h)
file(GLOB_RECURSE configs ${root}/usr/lib/*TarnConfig.cmake)
file(GLOB_RECURSE pc_files ${root}/usr/lib/*tarn.pc)
if(NOT headers OR NOT configs OR NOT pc_files)
  message(FATAL_ERROR "libtarn-dev lacks its header, CMake package or pkg-config file")
endif()

# The dependencies dpkg-shlibdeps found.
expect_contains("${fields_tarvalo}" "libqt6widgets6" "tarvalo's Depends")
expect_contains("${fields_tarn-tools}" "libc6" "tarn-tools' Depends")
expect_contains("${fields_tarvalo}" "Suggests: cppreference-doc-en-html" "tarvalo's Suggests")
if("libtarn0" IN_LIST PACKAGES)
  expect_contains("${fields_libtarn-dev}" "libtarn0 (=" "libtarn-dev's Depends")
  file(GLOB_RECURSE sonames ${root}/usr/lib/*libtarn.so.0)
  if(NOT sonames)
    message(FATAL_ERROR "libtarn0 holds no libtarn.so.0")
  endif()
  get_filename_component(library_dir ${sonames} DIRECTORY)
  set(ENV{LD_LIBRARY_PATH} ${library_dir})
endif()

# The programs run from the scratch root, without a display.
run(${root}/usr/bin/tarn --version)
expect_contains("${run_output}" "tarn (Tarvalo) " "tarn --version")
run(${root}/usr/bin/tarvalo --version)
expect_contains("${run_output}" "tarvalo (Tarvalo) " "tarvalo --version")
run(${root}/usr/bin/tarn verify ${root}/usr/share/tarvalo/Teknar-E.DAT)
file(REMOVE_RECURSE ${WORK_DIR})
