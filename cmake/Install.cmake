include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS reVaduzor EXPORT reVaduzorTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The libraries reVaduzor loads at run time: the command service, and the log and utility
# libraries, which a host replaces with the real ones.
install(TARGETS KULog WYCmdSvc kuUtil
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The command service's error codes, which a result item's status may carry.
install(FILES cmdsvc/include/WYCmdSvcErrors.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/WYCmdSvc)
if(WIN32)
  install(FILES ${REVADUZOR_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/reVaduzor)
install(EXPORT reVaduzorTargets NAMESPACE reVaduzor:: DESTINATION ${package_dir})
configure_package_config_file(cmake/reVaduzorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/reVaduzorConfig.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/reVaduzorConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/reVaduzorConfig.cmake
              ${PROJECT_BINARY_DIR}/reVaduzorConfigVersion.cmake
        DESTINATION ${package_dir})

# The same package for pkg-config, in the pkgconfig folder beside the CMake one.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_to_prefix /${pc_dir} /)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(cmake/reVaduzor.pc.in ${PROJECT_BINARY_DIR}/reVaduzor.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/reVaduzor.pc DESTINATION ${pc_dir})

# The command-line tool, which finds the libraries in lib/ (Linux) or beside it (Windows).
install(TARGETS revaduzor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  set_target_properties(revaduzor PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

# The daemon, where the build has it, runs under systemd as a user of its own.
if(TARGET revaduzor-storaged AND NOT WIN32)
  install(FILES packaging/revaduzor-storaged.service DESTINATION lib/systemd/system)
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/revaduzor)
# Debian's machine-readable copyright file, where a .deb keeps it.
if(NOT WIN32)
  install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/revaduzor)
endif()
