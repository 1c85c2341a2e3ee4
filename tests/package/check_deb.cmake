# Script mode: unpacks the Debian package DEB into the scratch root SCRATCH, as dpkg would
# install it, and checks its control fields, its file list, the program's stripping, and the
# installed desktop entry and metadata. VERSION, ARCH, DESKTOP_ENTRY and IDENTIFIER say what to
# expect.
function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE stdout
                  ERROR_VARIABLE stderr)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${stdout}${stderr}")
  endif()
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${DEB}")
  message(FATAL_ERROR "no package at ${DEB}: run scripts/package")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")

# Control fields.
foreach(field IN ITEMS Package Version Architecture Maintainer Depends Section Description)
  run(value dpkg-deb --field "${DEB}" ${field})
  string(STRIP "${value}" field_${field})
  if(field_${field} STREQUAL "")
    message(FATAL_ERROR "the package has no ${field}")
  endif()
endforeach()
foreach(pair IN ITEMS "Package=selvaro-desktop" "Version=${VERSION}" "Architecture=${ARCH}")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 field)
  list(GET pair 1 value)
  if(NOT field_${field} STREQUAL value)
    message(FATAL_ERROR "${field}: ${field_${field}}, expected ${value}")
  endif()
endforeach()
# Worked out from the libraries the program links.
foreach(library IN ITEMS libwebkit2gtk-4.1-0 libgtk-3-0 libdbusmenu-glib4 libicu libglib2.0-0
                         libstdc\\+\\+6 libc6 libpng16-16 liburiparser1)
  if(NOT field_Depends MATCHES "(^|, )${library}")
    message(FATAL_ERROR "Depends lacks ${library}: ${field_Depends}")
  endif()
endforeach()

# Files, as installed.
run(ignored dpkg-deb -x "${DEB}" "${SCRATCH}")
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${SCRATCH}" "${SCRATCH}/*")
set(expected
    usr/bin/selvaro-desktop
    usr/${PAGE_LINK}
    usr/share/applications/${DESKTOP_ENTRY}.desktop
    usr/share/metainfo/${IDENTIFIER}.metainfo.xml
    usr/share/doc/selvaro-desktop/copyright
    usr/share/icons/hicolor/scalable/apps/${DESKTOP_ENTRY}.svg)
foreach(size IN ITEMS 16 24 32 48 64 128 256)
  list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/${DESKTOP_ENTRY}.png)
endforeach()
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()

# Stripped: no symbol table left.
foreach(binary IN ITEMS usr/bin/selvaro-desktop usr/${PAGE_LINK})
  run(sections readelf --section-headers --wide "${SCRATCH}/${binary}")
  if(sections MATCHES "\\.symtab")
    message(FATAL_ERROR "${binary} is not stripped")
  endif()
endforeach()
# The program looks for its web-process extension beside itself, never in a build tree.
run(strings_out strings "${SCRATCH}/usr/bin/selvaro-desktop")
if(strings_out MATCHES "/page-link")
  message(FATAL_ERROR "usr/bin/selvaro-desktop names a build tree's extension folder")
endif()

# What software centres and menus read validates as installed.
run(ignored appstreamcli validate --no-net
    "${SCRATCH}/usr/share/metainfo/${IDENTIFIER}.metainfo.xml")
run(ignored desktop-file-validate "${SCRATCH}/usr/share/applications/${DESKTOP_ENTRY}.desktop")
file(REMOVE_RECURSE "${SCRATCH}")
