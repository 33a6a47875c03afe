# The CI build type, "CI" (scripts/derle picks it when CI=true; the developer's build stays
# RelWithDebInfo). Its compile time goes where the time of a two-core machine goes: the
# product's code keeps RelWithDebInfo's -O2, but the debug information shrinks to line tables
# (-g1: stack frames still name their file and line, which the crash report and its tests
# read), the test programs' own code is compiled with -O1, the heaviest headers are
# precompiled once per target group (KESTROVA_ONDERLEME) and mold links where it is installed.
# (CMake makes the flags of the chosen build type empty when it does not know them.)
if(NOT CMAKE_CXX_FLAGS_CI)
  set(CMAKE_CXX_FLAGS_CI "-O2 -g1 -DNDEBUG" CACHE STRING "C++ flags of the CI build" FORCE)
endif()
foreach(_tur EXE SHARED MODULE STATIC)
  set(CMAKE_${_tur}_LINKER_FLAGS_CI "" CACHE STRING "linker flags of the CI build")
endforeach()
mark_as_advanced(CMAKE_CXX_FLAGS_CI CMAKE_EXE_LINKER_FLAGS_CI CMAKE_SHARED_LINKER_FLAGS_CI
                 CMAKE_MODULE_LINKER_FLAGS_CI CMAKE_STATIC_LINKER_FLAGS_CI)

if(CMAKE_BUILD_TYPE STREQUAL "CI")
  set(KESTROVA_CI ON)
else()
  set(KESTROVA_CI OFF)
endif()
option(KESTROVA_ONDERLEME "precompiled headers (on in the CI build)" ${KESTROVA_CI})

if(KESTROVA_CI)
  find_program(KESTROVA_MOLD mold)
  if(KESTROVA_MOLD)
    add_link_options(-fuse-ld=mold)
    # The linker checks that follow ask the linker the build uses.
    list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=mold)
  endif()
endif()

# The headers most files include, directly or through kestrova/cekirdek/json.hpp.
set(KESTROVA_ORTAK_BASLIKLAR
  <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex> <optional>
  <string> <string_view> <thread> <utility> <vector> <nlohmann/json.hpp>)

# Precompiles the common headers (and `ARGN`) for `hedef` when KESTROVA_ONDERLEME is on.
function(kestrova_onderle hedef)
  if(KESTROVA_ONDERLEME)
    target_precompile_headers(${hedef} PRIVATE ${KESTROVA_ORTAK_BASLIKLAR} ${ARGN})
  endif()
endfunction()

# Gives `hedef` the precompiled headers of `kaynak` (same compile flags) when on.
function(kestrova_onderleneni_kullan hedef kaynak)
  if(KESTROVA_ONDERLEME)
    target_precompile_headers(${hedef} REUSE_FROM ${kaynak})
  endif()
endfunction()
