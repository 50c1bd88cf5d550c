# Builds the folder of the web interface as the programs carry it:
#   every listed file of frontend/ (FILES_LIST, relative paths),
#   icons/NAME.svg for each name of ICONS_LIST plus the icons' licence,
#   appicon.png rasterised from APP_SVG when one is given.
# It is filled beside OUT and then swapped in, so OUT never holds a half copy
# or files deleted from the source.
#
# cmake -DSRC=... -DFILES_LIST=... -DICONS_LIST=... -DFA_DIR=... -DAPP_SVG=...
#       -DRSVG=... -DOUT=... -P stage_frontend.cmake
cmake_minimum_required(VERSION 3.25)

set(next "${OUT}.next")
file(REMOVE_RECURSE "${next}")
file(MAKE_DIRECTORY "${next}")

file(STRINGS "${FILES_LIST}" files)
foreach(rel IN LISTS files)
  get_filename_component(dir "${next}/${rel}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${SRC}/${rel}" "${next}/${rel}" ONLY_IF_DIFFERENT)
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
    file(MAKE_DIRECTORY "${next}/icons")
    file(COPY_FILE "${svg}" "${next}/icons/${name}.svg")
    set(any_icon TRUE)
  endforeach()
  if(any_icon)
    file(COPY_FILE "${FA_DIR}/LICENSE.txt" "${next}/icons/FONT_AWESOME_LICENSE.txt")
  endif()
endif()

if(APP_SVG)
  execute_process(
    COMMAND "${RSVG}" -w 128 -h 128 -f png -o "${next}/appicon.png" "${APP_SVG}"
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "rsvg-convert ${APP_SVG}: ${err}")
  endif()
endif()

file(REMOVE_RECURSE "${OUT}")
file(RENAME "${next}" "${OUT}")
