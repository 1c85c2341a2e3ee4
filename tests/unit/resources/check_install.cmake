# Script mode: installs the desktop_integration component into PREFIX and checks the layout.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
          --component desktop_integration
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected share/applications/${DESKTOP_ENTRY}.desktop
             share/metainfo/${IDENTIFIER}.metainfo.xml
             share/doc/selvaro-desktop/copyright
             share/icons/hicolor/scalable/apps/${DESKTOP_ENTRY}.svg)
foreach(size IN ITEMS 16 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${DESKTOP_ENTRY}.png)
endforeach()
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
