# Prints what the layer check found and fails when it found anything.
file(READ "${REPORT}" found)
if(NOT found STREQUAL "")
    message(FATAL_ERROR "The headless core links a GUI library:\n${found}")
endif()
message(STATUS "The headless core links no Qt Gui or Widgets")
