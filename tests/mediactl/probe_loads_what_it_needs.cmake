# Runs mediactl-probe as the dynamic loader reports it (LD_DEBUG=files) and checks that a
# command loads FluidSynth and SDL only when it needs them: opening a WAV at the device's rate
# loads neither, playing it loads SDL. No command loads Qt: the engine stands on the platform's
# core alone.
# Usage: cmake -DPROBE=<mediactl-probe> -DWORK=<scratch folder> -P probe_loads_what_it_needs.cmake

if(NOT PROBE OR NOT WORK)
  message(FATAL_ERROR "PROBE and WORK must be set")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND sox -n -r 44100 -c 2 -b 16 "${WORK}/tone.wav" synth 0.2 sine 440 RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "sox could not write the fixture (Debian package sox)")
endif()

# command | libraries it must load | libraries it must not (each a comma-separated list)
set(cases
  "open|libsndfile|libfluidsynth,libSDL2,libQt6"
  "play|libsndfile,libSDL2|libfluidsynth,libQt6"
)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 command)
  list(GET fields 1 loads)
  list(GET fields 2 skips)
  string(REPLACE "," ";" loads "${loads}")
  string(REPLACE "," ";" skips "${skips}")
  set(extra)
  if(command STREQUAL "play")
    set(extra --seconds 0.1)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LD_DEBUG=files SDL_AUDIODRIVER=dummy ${PROBE} ${command} "${WORK}/tone.wav" ${extra}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE loader
    TIMEOUT 20)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "${command}: exit status ${status}\nstdout:\n${out}")
  endif()
  foreach(library IN LISTS loads)
    string(FIND "${loader}" "file=${library}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${command}: ${library} was not loaded")
    endif()
  endforeach()
  foreach(library IN LISTS skips)
    string(FIND "${loader}" "file=${library}" at)
    if(NOT at EQUAL -1)
      message(SEND_ERROR "${command}: ${library} was loaded, which it does not need")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE "${WORK}")
