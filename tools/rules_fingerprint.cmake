# The rules' fingerprint: a hash of every source that could change what a match
# comes to (the rules, the world, the match flow and the frame step, the scene's
# screen shake that draws random numbers, the world's own fingerprint). A replay
# carries it, so one made under other rules is refused instead of played wrongly.
#
# include()d by CMakeLists.txt for the list of files (RULES_FINGERPRINT_FILES), and run
# with cmake -DROOT=<source> -DOUT=<header> -P tools/rules_fingerprint.cmake to write
# the header, by the desktop, Windows and web builds alike.
if(NOT ROOT)
  set(ROOT "${CMAKE_CURRENT_LIST_DIR}/..")
endif()
file(GLOB RULES_FINGERPRINT_FILES LIST_DIRECTORIES false
  "${ROOT}/src/rules/*.cpp" "${ROOT}/src/rules/*.h"
  "${ROOT}/src/world/*.cpp" "${ROOT}/src/world/*.h"
  "${ROOT}/src/present/*.cpp" "${ROOT}/src/present/*.h"
  "${ROOT}/src/shell/match_flow.*" "${ROOT}/src/shell/match_state.*" "${ROOT}/src/shell/frame_step.*"
  "${ROOT}/src/shell/input.h" "${ROOT}/src/replay/world_fingerprint.*")
list(SORT RULES_FINGERPRINT_FILES)

if(CMAKE_SCRIPT_MODE_FILE AND OUT)
  # Names relative to the source and contents with line ends as they are: the same
  # sources give the same fingerprint wherever they are built.
  set(summary "")
  foreach(path ${RULES_FINGERPRINT_FILES})
    file(RELATIVE_PATH name "${ROOT}" "${path}")
    file(SHA256 "${path}" hash)
    string(APPEND summary "${name} ${hash}\n")
  endforeach()
  string(SHA256 total "${summary}")
  string(SUBSTRING "${total}" 0 16 short)
  set(text "// Made by tools/rules_fingerprint.cmake from the rules' sources; do not edit.\n#pragma once\n#include <cstdint>\nconstexpr uint64_t RULES_FINGERPRINT = 0x${short}ull;\n")
  if(EXISTS "${OUT}")
    file(READ "${OUT}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${OUT}" "${text}")
  endif()
endif()
