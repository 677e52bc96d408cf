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
