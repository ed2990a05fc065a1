# Runs the program where no window can be shown and checks that it says so on stderr and ends
# with status 1, instead of aborting. Usage: cmake -DPROGRAM=<mellorin> -P startup_without_display.cmake

if(NOT PROGRAM)
  message(FATAL_ERROR "PROGRAM is not set")
endif()

# name | environment (cmake -E env arguments, comma-separated) | what stderr must hold
set(cases
  "no display|--unset=DISPLAY,--unset=WAYLAND_DISPLAY,--unset=QT_QPA_PLATFORM|Mellorin needs a graphical desktop: no display was found (DISPLAY is not set)."
  "a display that is not there|DISPLAY=:99999,--unset=WAYLAND_DISPLAY,--unset=QT_QPA_PLATFORM|Mellorin needs a graphical desktop: the display could not be opened (DISPLAY is \":99999\")."
)

foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 environment)
  list(GET parts 2 expected)
  string(REPLACE "," ";" environment "${environment}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${environment} ${PROGRAM}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    TIMEOUT 20)
  string(FIND "${err}" "${expected}" at)
  if(NOT status STREQUAL "1")
    message(SEND_ERROR "${name}: exit status ${status}, expected 1\nstderr:\n${err}")
  elseif(at EQUAL -1)
    message(SEND_ERROR "${name}: stderr lacks \"${expected}\"\nstderr:\n${err}")
  else()
    message(STATUS "${name}: exit 1, said: ${expected}")
  endif()
endforeach()
