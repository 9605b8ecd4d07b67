# kx_version_resource(TARGET FILE TYPE SUBTYPE DESCRIPTION): a VERSIONINFO resource in TARGET's
# image (named FILE), of the one version project() states; TYPE and SUBTYPE as winver.h names
# them (VFT_DLL 0, VFT_DRV VFT2_DRV_SOUND, ...). Windows builds only.
function(kx_version_resource target file type subtype description)
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(${part} ${PROJECT_VERSION_${part}})
    if(NOT ${part})
      set(${part} 0)
    endif()
  endforeach()
  set(KX_RC_VERSION "${MAJOR}.${MINOR}.${PATCH}.${TWEAK}")
  set(KX_RC_VERSION_COMMAS "${MAJOR},${MINOR},${PATCH},${TWEAK}")
  set(KX_RC_FILE ${file})
  get_filename_component(KX_RC_NAME ${file} NAME_WE)
  set(KX_RC_TYPE ${type})
  set(KX_RC_SUBTYPE ${subtype})
  set(KX_RC_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
endfunction()
