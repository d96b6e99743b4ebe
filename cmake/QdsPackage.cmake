# Install rules: the libraries, the public headers, the CMake package
# (find_package(qds) gives qds::qds and qds::qds_static) and qds.pc.
#
# The public headers are the umbrella qds/qds.h and every header it reaches
# through its quoted includes, found here at configure time; so a header is
# public by being included from the umbrella (directly or not), and
# array_server_internal.h and the compiler's inner stages stay private. They
# install under include/qds with the source tree's layout, which is the
# installed include path, so they reach each other as they do here.

include(CMakePackageConfigHelpers)

set(QDS_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/qds)
set(QDS_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/qds)

# The headers `umbrella` reaches, relative to the source root.
function(qds_reached_headers umbrella out)
  set(queue ${umbrella})
  set(seen)
  while(queue)
    list(POP_FRONT queue header)
    if(header IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${header})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} lines REGEX "^#include \"")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${included})
        message(FATAL_ERROR "${header} includes ${included}, which is not a path from the source root")
      endif()
      list(APPEND queue ${included})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

qds_reached_headers(qds/qds.h QDS_PUBLIC_HEADERS)
foreach(header ${QDS_PUBLIC_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${QDS_INSTALL_INCLUDEDIR}/${dir})
endforeach()

install(TARGETS qds_shared qds_static EXPORT qdsTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS qsh RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT qdsTargets NAMESPACE qds:: DESTINATION ${QDS_INSTALL_CMAKEDIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qdsConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/qdsConfig.cmake
                              INSTALL_DESTINATION ${QDS_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qdsConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qdsConfig.cmake ${PROJECT_BINARY_DIR}/qdsConfigVersion.cmake
        DESTINATION ${QDS_INSTALL_CMAKEDIR})

# qds.pc finds its prefix from its own place, so the package works wherever
# `cmake --install --prefix` puts it.
file(RELATIVE_PATH QDS_PC_PREFIX_FROM_PCFILEDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/qds.pc.in ${PROJECT_BINARY_DIR}/qds.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qds.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
