# Writes the generator's tables for the split-half kernels (src/split.h) as
# C++ source: the walk of 65,536 + PADDING steps from state 0, each state's
# high half as a lane holds it (2H + 0x8000, mod 2^16), and for every low
# half L the step of that walk, below 65,536, whose low half is L.  PADDING
# is orbitPadding in src/split.h, read from there.  Run by the build, on the
# build machine, whatever the target:
#   cmake -DOUTPUT=orbit.cpp -DHEADER=src/split.h -P cmake/orbit.cmake
if(NOT DEFINED OUTPUT OR NOT DEFINED HEADER)
  message(FATAL_ERROR "usage: cmake -DOUTPUT=FILE -DHEADER=split.h -P orbit.cmake")
endif()
file(STRINGS "${HEADER}" padding REGEX "orbitPadding = [0-9]+")
string(REGEX REPLACE ".*orbitPadding = ([0-9]+).*" "\\1" PADDING "${padding}")
if(NOT PADDING MATCHES "^[0-9]+$")
  message(FATAL_ERROR "orbit.cmake: no orbitPadding in ${HEADER}")
endif()
math(EXPR last "65536 + ${PADDING} - 1")

# Gathered in chunks of 512 steps: a string or list grown one number at a
# time is copied whole each time.  The positions are gathered as "L:q", to
# be sorted by L.
set(lanes "")
set(pairs "")
set(state 0)
set(laneChunk "")
set(pairChunk "")
foreach(step RANGE 0 ${last})
  math(EXPR lane "((${state} >> 16) * 2 + 0x8000) & 0xFFFF")
  string(APPEND laneChunk "${lane},")
  if(step LESS 65536)
    math(EXPR low "${state} & 0xFFFF")
    string(APPEND pairChunk "${low}:${step};")
  endif()
  math(EXPR state "(${state} * 22695477 + 1) & 0xFFFFFFFF")
  math(EXPR inChunk "${step} % 512")
  if(inChunk EQUAL 511 OR step EQUAL last)
    string(APPEND lanes "${laneChunk}")
    list(APPEND pairs ${pairChunk})
    set(laneChunk "")
    set(pairChunk "")
  endif()
endforeach()
list(SORT pairs COMPARE NATURAL)
list(TRANSFORM pairs REPLACE "^[0-9]+:" "")
list(LENGTH pairs count)
if(NOT count EQUAL 65536)
  message(FATAL_ERROR "orbit.cmake: ${count} positions, not 65536")
endif()
list(JOIN pairs "," positions)
string(APPEND positions ",")

# Eight numbers a line.
string(REGEX REPLACE "(([0-9]+,)([0-9]+,)([0-9]+,)([0-9]+,)([0-9]+,)([0-9]+,)([0-9]+,)([0-9]+,))"
                     "\\1\n" lanes "${lanes}")
string(REGEX REPLACE "(([0-9]+,)([0-9]+,)([0-9]+,)([0-9]+,)([0-9]+,)([0-9]+,)([0-9]+,)([0-9]+,))"
                     "\\1\n" positions "${positions}")
file(WRITE "${OUTPUT}.partial"
  "// Made by cmake/orbit.cmake at build time: do not edit.\n"
  "#include \"split.h\"\n\nnamespace noisyline {\n\n"
  "alignas(64) const std::uint16_t orbitLanes[] = {\n${lanes}\n};\n"
  "static_assert(sizeof orbitLanes / sizeof orbitLanes[0] == orbitSize);\n\n"
  "alignas(64) const std::uint16_t orbitPosition[] = {\n${positions}\n};\n"
  "static_assert(sizeof orbitPosition / sizeof orbitPosition[0] == lowPeriod);\n\n"
  "}  // namespace noisyline\n")
file(RENAME "${OUTPUT}.partial" "${OUTPUT}")
