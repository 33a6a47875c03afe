# Copies one icon of the Fluent UI System Icons package and gives each of its shapes the fill
# "#212121" again, which the package's own build strips and the theme replaces by the text
# colour in force. Run as: cmake -DGIRDI=<package svg> -DCIKTI=<icon folder file> -P this file.
# A source that already carries a fill, or has no shape, stops the build: the package has
# changed and the icon needs a look by hand.
if(NOT DEFINED GIRDI OR NOT DEFINED CIKTI)
  message(FATAL_ERROR "simge_boya.cmake: GIRDI and CIKTI are required")
endif()
file(READ "${GIRDI}" _svg)
string(FIND "${_svg}" "fill=" _dolgu)
if(NOT _dolgu EQUAL -1)
  message(FATAL_ERROR "icon already carries a fill, check it by hand: ${GIRDI}")
endif()
string(REGEX REPLACE "<(path|circle|ellipse|rect|polygon)([ />])" "<\\1 fill=\"#212121\"\\2"
       _boyali "${_svg}")
string(FIND "${_boyali}" "fill=\"#212121\"" _var)
if(_var EQUAL -1)
  message(FATAL_ERROR "icon has no shape to fill: ${GIRDI}")
endif()
file(WRITE "${CIKTI}.tmp" "${_boyali}")
file(RENAME "${CIKTI}.tmp" "${CIKTI}")
