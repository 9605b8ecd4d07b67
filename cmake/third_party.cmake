# CLI11 and nlohmann-json: header-only Debian packages under /usr/include. The MinGW build must
# not see /usr/include (glibc's headers would shadow its own), so each package's folder is linked
# alone into a directory of the build tree, which both builds search.
set(KX_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${KX_THIRD_PARTY_INCLUDE})

# kx_header_package(TARGET FOLDER HEADER): TARGET gives FOLDER/HEADER from /usr/include.
function(kx_header_package target folder header)
  find_path(${target}_ROOT ${folder}/${header} PATHS /usr/include NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${target}_ROOT)
    message(FATAL_ERROR "${folder}/${header} not found in /usr/include (scripts/install-deps)")
  endif()
  file(CREATE_LINK ${${target}_ROOT}/${folder} ${KX_THIRD_PARTY_INCLUDE}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${KX_THIRD_PARTY_INCLUDE})
endfunction()

kx_header_package(kx_cli11 CLI CLI.hpp)
kx_header_package(kx_json nlohmann json.hpp)
