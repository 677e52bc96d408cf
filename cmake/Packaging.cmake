# cpack: a .deb of the Linux library, headers, tool and daemon; a zip of the Windows DLLs and
# tool. Run it in a build folder: cpack --config CPackConfig.cmake.
set(CPACK_PACKAGE_NAME revaduzor)
set(CPACK_PACKAGE_VENDOR "reVaduzor")
set(CPACK_PACKAGE_CONTACT "reVaduzor maintainers <maintainers@revaduzor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Client library, tool and daemon for a per-user file store")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# Packaged binaries carry no debug symbols; the build tree keeps them.
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxml2, libstdc++6, libc6, adduser")
  if(TARGET revaduzor-storaged)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libssl3")
  endif()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/prerm
    ${PROJECT_SOURCE_DIR}/packaging/postrm ${PROJECT_SOURCE_DIR}/packaging/triggers)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
