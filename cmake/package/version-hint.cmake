
# Appended to the version file: a project of another pointer size learns how to make a 32-bit one.
if(PACKAGE_VERSION_UNSUITABLE AND NOT "${CMAKE_SIZEOF_VOID_P}" STREQUAL "4")
  math(EXPR _kestrix_bits "${CMAKE_SIZEOF_VOID_P} * 8")
  message(WARNING "Kestrix is a 32-bit package and this project is ${_kestrix_bits}-bit. "
    "Configure a new build tree with the toolchain file installed beside the package: "
    "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/i386-linux.cmake on Linux (it adds -m32), "
    "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/i686-mingw32.cmake for MinGW.")
  unset(_kestrix_bits)
endif()
