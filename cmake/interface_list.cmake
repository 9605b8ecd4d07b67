# The protocol's interface list (KX_INTERFACE_LIST in include/kestrix/protocol.h) as file names:
# a row's stem without its "Drv", in snake case (DrvBMixerLine: bmixer_line). A file named for
# one interface is found by that name, so a new row needs no line in any CMakeLists.txt; a file
# holding several interfaces is listed by hand. Whatever a found file defines is named from the
# same list in the code, so a missing file fails the build.
set(KX_PROTOCOL_HEADER ${PROJECT_SOURCE_DIR}/include/kestrix/protocol.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${KX_PROTOCOL_HEADER})
file(READ ${KX_PROTOCOL_HEADER} kx_protocol)
string(REGEX MATCHALL "X\\(Drv[A-Za-z]+," kx_listed_rows "${kx_protocol}")
set(KX_LISTED_STEMS "")
foreach(row IN LISTS kx_listed_rows)
  string(REGEX REPLACE "X\\(Drv([A-Za-z]+)," "\\1" stem "${row}")
  string(REGEX REPLACE "([a-z])([A-Z])" "\\1_\\2" stem "${stem}")
  string(TOLOWER "${stem}" stem)
  list(APPEND KX_LISTED_STEMS ${stem})
endforeach()

# kx_listed_files(OUT PATTERN): the files PATTERN names ("core/iface_<stem>.cpp"), one per listed
# interface that has one, relative to the calling folder, in list order.
function(kx_listed_files out pattern)
  set(found "")
  foreach(stem IN LISTS KX_LISTED_STEMS)
    string(REPLACE "<stem>" "${stem}" file "${pattern}")
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
      list(APPEND found ${file})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
