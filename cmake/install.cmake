# Install rules in two components, which are also the two Debian packages:
# "program" (the binary, its man page and documents) and "development" (the
# matrix library and the solver: headers, static libraries, CMake package and
# pkg-config file).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tridiag RUNTIME COMPONENT program)
install(FILES doc/tridiag.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES README.md tests/fixtures/example.txt DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)

set(matrix6_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/matrix6)
install(TARGETS matrix6 tridiag_solver EXPORT matrix6Targets
        ARCHIVE COMPONENT development
        FILE_SET HEADERS COMPONENT development)
install(EXPORT matrix6Targets NAMESPACE matrix6:: DESTINATION ${matrix6_cmake_dir} COMPONENT development)
configure_package_config_file(cmake/matrix6Config.cmake.in ${PROJECT_BINARY_DIR}/matrix6Config.cmake
                              INSTALL_DESTINATION ${matrix6_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/matrix6ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/matrix6Config.cmake ${PROJECT_BINARY_DIR}/matrix6ConfigVersion.cmake
        DESTINATION ${matrix6_cmake_dir} COMPONENT development)

# The prefix is found from the file's own place, so that a staged or
# relocated install works as well as the package.
set(matrix6_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH matrix6_pkgconfig_prefix /${matrix6_pkgconfig_dir} /)
string(REGEX REPLACE "/$" "" matrix6_pkgconfig_prefix ${matrix6_pkgconfig_prefix})
configure_file(cmake/matrix6.pc.in ${PROJECT_BINARY_DIR}/matrix6.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/matrix6.pc DESTINATION ${matrix6_pkgconfig_dir} COMPONENT development)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "tridiag maintainers <maintainers@users.noreply.c-seed-f3e4abe4.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tridiag)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION math)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "Solves tridiagonal linear systems by the compact scheme
An interactive console program: loads a system from a text file, shows it,
solves it and writes the system and its solution into result.txt.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libmatrix6-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Dense matrix class template TMatrix and a tridiagonal solver
TMatrix: 1-based element access, deep-copy value semantics, rows, columns and
blocks, matrix and scalar arithmetic, a text form and numbered error codes;
linearSolve3DiagCompact solves a tridiagonal system. Headers, static
libraries, a CMake package (matrix6::matrix6, matrix6::solver) and a
pkg-config file (matrix6).")
include(CPack)
