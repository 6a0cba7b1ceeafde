# dollmotor says what is wrong instead of exiting 0 having sent nothing: a
# folder, a picture or a bad line to replay (file and line), and a port that
# nothing listens on. ${PORT} is one no test listens on.
file(REMOVE_RECURSE ${WORK}/dollmotor)
file(MAKE_DIRECTORY ${WORK}/dollmotor)
file(WRITE ${WORK}/dollmotor/bad.txt "0 11 127\n0.5 11 oops\n")
file(WRITE ${WORK}/dollmotor/good.txt "0 11 127\n0.01 12 100\n")

foreach(case
    "--replay;${WORK}/dollmotor;dollmotor: is a directory"
    "--replay;${PICTURE};doll.png:1: expected \"SECONDS MOTOR POSITION\""
    "--replay;${WORK}/dollmotor/bad.txt;bad.txt:2: expected \"SECONDS MOTOR POSITION\", got '0.5 11 oops'"
    "--replay;${WORK}/dollmotor/good.txt;nothing listens on 127.0.0.1 port ${PORT}"
    "11;127;nothing listens on 127.0.0.1 port ${PORT}")
  list(GET case 0 first)
  list(GET case 1 second)
  list(GET case 2 expected)
  execute_process(COMMAND ${TOOL} --port ${PORT} ${first} ${second} RESULT_VARIABLE rc ERROR_VARIABLE err)
  string(FIND "${err}" "${expected}" at)
  if(NOT rc EQUAL 1 OR at EQUAL -1)
    message(FATAL_ERROR "dollmotor ${first} ${second}: exit ${rc}, said '${err}', not '${expected}'")
  endif()
endforeach()

# A position outside 0-255 is said once, and still sent (the wire takes any
# 32-bit value): the send then fails only because nothing listens.
execute_process(COMMAND ${TOOL} --port ${PORT} 1 300 2 -5 RESULT_VARIABLE rc ERROR_VARIABLE err)
string(REGEX MATCHALL "outside 0-255" said "${err}")
list(LENGTH said times)
string(FIND "${err}" "nothing listens on 127.0.0.1 port ${PORT}" sent)
if(NOT times EQUAL 1 OR sent EQUAL -1 OR NOT err MATCHES "position 300 \\(motor 1\\) is outside 0-255")
  message(FATAL_ERROR "dollmotor 1 300 2 -5: said '${err}' (${times} warnings)")
endif()
