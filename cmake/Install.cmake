# What `cmake --install` puts under the prefix: the shared library with its SONAME links, the
# public headers in their source layout under include/adomysql, a CMake package (find_package(adomysql)
# gives adomysql::adomysql) and a pkg-config file (adomysql.pc). tools/ adds adosql.
include(CMakePackageConfigHelpers)

set(ADOMYSQL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/adomysql)
set(ADOMYSQL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/adomysql)

install(TARGETS adomysql EXPORT adomysqlTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

# The public face only: adomysql.h and the headers it includes, in their source layout
# (cmake/PublicHeaders.cmake). The library's other headers are its own and do not ship.
include(${CMAKE_CURRENT_LIST_DIR}/PublicHeaders.cmake)
install(FILES ${PROJECT_SOURCE_DIR}/adomysql.h DESTINATION ${ADOMYSQL_INSTALL_INCLUDEDIR} COMPONENT Development)
foreach(header IN LISTS ADOMYSQL_PUBLIC_HEADERS)
  cmake_path(GET header PARENT_PATH folder)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${ADOMYSQL_INSTALL_INCLUDEDIR}/${folder}
          COMPONENT Development)
endforeach()

install(EXPORT adomysqlTargets NAMESPACE adomysql:: DESTINATION ${ADOMYSQL_INSTALL_CMAKEDIR}
  COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/adomysqlConfig.cmake.in
  ${PROJECT_BINARY_DIR}/adomysqlConfig.cmake
  INSTALL_DESTINATION ${ADOMYSQL_INSTALL_CMAKEDIR})
# The soname carries the major version, so a package of the same major version is what an
# application built against this one can run with.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/adomysqlConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/adomysqlConfig.cmake ${PROJECT_BINARY_DIR}/adomysqlConfigVersion.cmake
  DESTINATION ${ADOMYSQL_INSTALL_CMAKEDIR} COMPONENT Development)

# The .pc file finds the prefix from the folder pkg-config read it from (${pcfiledir}), so that
# it names the installed headers and library whatever prefix `cmake --install --prefix` was given,
# and after the tree is moved. The climb from that folder to the prefix follows the library
# directory: ../.. from lib/pkgconfig, ../../.. from Debian's lib/x86_64-linux-gnu/pkgconfig.
# An absolute library directory puts the .pc at a fixed place, which only the configured prefix
# can describe.
set(ADOMYSQL_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${ADOMYSQL_INSTALL_PKGCONFIGDIR}")
  set(ADOMYSQL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  set(pc_prefix /prefix)
  cmake_path(RELATIVE_PATH pc_prefix BASE_DIRECTORY /prefix/${ADOMYSQL_INSTALL_PKGCONFIGDIR}
    OUTPUT_VARIABLE pc_to_prefix)
  set(ADOMYSQL_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
# The directories under the prefix are named from ${prefix}; one given as an absolute path stays
# where it was configured.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(ADOMYSQL_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(ADOMYSQL_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/adomysql.pc.in ${PROJECT_BINARY_DIR}/adomysql.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/adomysql.pc DESTINATION ${ADOMYSQL_INSTALL_PKGCONFIGDIR}
  COMPONENT Development)
