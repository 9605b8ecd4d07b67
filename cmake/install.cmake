# What `cmake --install` puts where a client project finds it: the client header, the module,
# kxctl, and on Windows the kernel driver when it is built; a CMake package (find_package
# (Kestrix): the imported target Kestrix::headers, the module's and kxctl's paths) and, on Linux,
# a pkg-config file. On Linux the header comes with the Win32 layer it is written against
# (include/kestrix/win32, libkxcompat.so).
include(CMakePackageConfigHelpers)

set(KX_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrix)
install(DIRECTORY include/kestrix DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING
        PATTERN "*.h" PATTERN "*.idl")

if(WIN32)
  set(KX_MODULE_FILE kestrix.dll)
  install(TARGETS kestrix kxctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The driver is an image of its own kind: installed as built, never stripped.
  if(TARGET kestrix_sys)
    install(FILES $<TARGET_FILE:kestrix_sys> DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(FILES cmake/package/INSTALL.txt DESTINATION .)
  set(KX_MODULE_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(KX_MODULE_FILE libkestrix.so)
  file(RELATIVE_PATH KX_LIB_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(kxctl PROPERTIES INSTALL_RPATH "$ORIGIN/${KX_LIB_FROM_BIN}")
  set_target_properties(kestrix PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(kxdriver PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS kestrix kxcompat kxdriver LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS kxctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # kxdrd.h is the layer's and the server's own, for valgrind runs of this tree; kxtesthooks.h
  # is for this tree's tests.
  install(DIRECTORY compat/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrix/win32
          PATTERN kxdrd.h EXCLUDE PATTERN kxtesthooks.h EXCLUDE)
  set(KX_MODULE_DIR ${CMAKE_INSTALL_LIBDIR})
  # Relative to the .pc file, so that a copy installed under any prefix describes itself.
  file(RELATIVE_PATH KX_PREFIX_FROM_PKGCONFIG ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
       ${CMAKE_INSTALL_PREFIX})
  configure_file(cmake/package/kestrix.pc.in kestrix.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kestrix.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

configure_package_config_file(cmake/package/KestrixConfig.cmake.in KestrixConfig.cmake
  INSTALL_DESTINATION ${KX_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_BINDIR KX_MODULE_DIR)
# A 64-bit project is told that this 32-bit package does not suit it, and how to configure a
# 32-bit one: with the toolchain files installed beside the package.
write_basic_package_version_file(KestrixConfigVersion.cmake COMPATIBILITY SameMajorVersion)
file(READ cmake/package/version-hint.cmake KX_VERSION_HINT)
file(APPEND ${CMAKE_CURRENT_BINARY_DIR}/KestrixConfigVersion.cmake "${KX_VERSION_HINT}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KestrixConfig.cmake
        ${CMAKE_CURRENT_BINARY_DIR}/KestrixConfigVersion.cmake cmake/i386-linux.cmake
        cmake/i686-mingw32.cmake DESTINATION ${KX_PACKAGE_DIR})

# The client documentation and the examples, in both builds' trees and in the Windows archive.
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} PATTERN generator EXCLUDE
        PATTERN CMakeLists.txt EXCLUDE)
install(FILES examples/README.md examples/CMakeLists.txt examples/connect.h examples/walk_tree.cpp
        examples/mixer_line.cpp examples/window_sink.cpp
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
