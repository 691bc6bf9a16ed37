# Prints what a layer check found and fails when it found anything.
file(READ "${REPORT}" found)
if(NOT found STREQUAL "")
    message(FATAL_ERROR "${FAILURE}:\n${found}")
endif()
message(STATUS "${SUCCESS}")
