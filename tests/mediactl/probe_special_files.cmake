# Runs mediactl-probe open on files that are no regular file and checks that each is refused at
# once with error text, instead of the probe waiting for a writer or reading a device.
# Usage: cmake -DPROBE=<mediactl-probe> -DWORK=<scratch folder> -P probe_special_files.cmake

if(NOT PROBE OR NOT WORK)
  message(FATAL_ERROR "PROBE and WORK must be set")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND mkfifo "${WORK}/fifo.wav" RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "mkfifo failed")
endif()
file(CREATE_LINK /dev/zero "${WORK}/zero.mid" SYMBOLIC)

# file | what the probe's line must hold
set(cases
  "fifo.wav|it is a pipe (FIFO), not a file"
  "zero.mid|it is a device, not a file"
)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 expected)
  execute_process(
    COMMAND ${PROBE} open "${WORK}/${name}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    TIMEOUT 10)
  string(FIND "${out}" "${expected}" at)
  if(NOT status STREQUAL "1")
    message(SEND_ERROR "${name}: exit status ${status}, expected 1\nstdout:\n${out}\nstderr:\n${err}")
  elseif(at EQUAL -1)
    message(SEND_ERROR "${name}: output lacks \"${expected}\"\nstdout:\n${out}")
  else()
    message(STATUS "${name}: refused: ${expected}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
