# Builds the folder of the web interface as the programs carry it:
#   every listed file of frontend/ (FILES_LIST, relative paths),
#   icons/NAME.svg for each name of ICONS_LIST plus the icons' licence,
#   appicon.png rasterised from APP_SVG when one is given,
#   build-settings.js, the file BUILD_SETTINGS (written by the build).
# OUT is also CMake's own build folder of frontend/ (its tests), so only the
# files staged here are touched: their list is kept in OUT.files, and a file
# staged before but no longer in the source is removed.
#
# cmake -DSRC=... -DFILES_LIST=... -DICONS_LIST=... -DFA_DIR=... -DAPP_SVG=...
#       -DRSVG=... -DBUILD_SETTINGS=... -DOUT=... -P stage_frontend.cmake
cmake_minimum_required(VERSION 3.25)

set(manifest "${OUT}.files")
set(old "")
if(EXISTS "${manifest}")
  file(STRINGS "${manifest}" old)
endif()
set(staged "")
file(MAKE_DIRECTORY "${OUT}")

function(stage from rel)
  get_filename_component(dir "${OUT}/${rel}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${from}" "${OUT}/${rel}" ONLY_IF_DIFFERENT)
  set(staged ${staged} "${rel}" PARENT_SCOPE)
endfunction()

file(STRINGS "${FILES_LIST}" files)
foreach(rel IN LISTS files)
  stage("${SRC}/${rel}" "${rel}")
endforeach()
if(EXISTS "${ICONS_LIST}")
  file(STRINGS "${ICONS_LIST}" lines)
  set(any_icon FALSE)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" name)
    if(name STREQUAL "" OR name MATCHES "^#")
      continue()
    endif()
    if(NOT name MATCHES "^[a-z0-9-]+$")
      message(FATAL_ERROR "icons.txt: \"${name}\" is not an icon name (lower-case letters, digits and hyphens)")
    endif()
    set(svg "${FA_DIR}/svgs/solid/${name}.svg")
    if(NOT EXISTS "${svg}")
      message(FATAL_ERROR "icons.txt: no solid icon \"${name}\" in ${FA_DIR} (run ./scripts/setup for the npm packages)")
    endif()
    stage("${svg}" "icons/${name}.svg")
    set(any_icon TRUE)
  endforeach()
  if(any_icon)
    stage("${FA_DIR}/LICENSE.txt" "icons/FONT_AWESOME_LICENSE.txt")
  endif()
endif()

if(APP_SVG)
  execute_process(
    COMMAND "${RSVG}" -w 128 -h 128 -f png -o "${OUT}.appicon.png" "${APP_SVG}"
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "rsvg-convert ${APP_SVG}: ${err}")
  endif()
  stage("${OUT}.appicon.png" "appicon.png")
endif()

if(BUILD_SETTINGS)
  stage("${BUILD_SETTINGS}" "build-settings.js")
endif()

foreach(rel IN LISTS old)
  if(NOT rel IN_LIST staged)
    file(REMOVE "${OUT}/${rel}")
  endif()
endforeach()
list(REMOVE_DUPLICATES staged)
list(JOIN staged "\n" text)
file(WRITE "${manifest}" "${text}\n")
