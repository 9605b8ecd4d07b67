# kestrix.tlb, beside the DLL: the client interfaces' IDL compiled with widl (Debian
# mingw-w64-tools) against Wine's IDL files (libwine-dev). Shipped, never registered.
find_program(KX_WIDL i686-w64-mingw32-widl)
set(KX_WINE_IDL_DIR /usr/include/wine/wine/windows)
set(KX_STDOLE_DIR /usr/lib/i386-linux-gnu/wine/i386-windows)
if(NOT KX_WIDL OR NOT EXISTS ${KX_WINE_IDL_DIR}/unknwn.idl OR NOT EXISTS ${KX_STDOLE_DIR}/stdole2.tlb)
  message(FATAL_ERROR "widl, Wine's IDL files or stdole2.tlb not found (scripts/install-deps)")
endif()
set(KX_TLB ${CMAKE_BINARY_DIR}/bin/kestrix.tlb)
add_custom_command(OUTPUT ${KX_TLB}
  COMMAND ${KX_WIDL} -t -m32 -I${KX_WINE_IDL_DIR} -L${KX_STDOLE_DIR} -o ${KX_TLB}
          ${PROJECT_SOURCE_DIR}/include/kestrix/kestrix.idl
  DEPENDS ${PROJECT_SOURCE_DIR}/include/kestrix/kestrix.idl
  COMMENT "Compiling kestrix.tlb" VERBATIM)
add_custom_target(kestrix_tlb ALL DEPENDS ${KX_TLB})
install(FILES ${KX_TLB} DESTINATION ${CMAKE_INSTALL_BINDIR})
