# Runs `smdtool bones` with and without a motor message and checks that motor
# 12 (bone 25, the head, about y) moves only the origin of bone 25's child.
execute_process(COMMAND ${TOOL} bones OUTPUT_VARIABLE rest RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "smdtool bones failed: ${rc}")
endif()
execute_process(COMMAND ${TOOL} bones --motor 12=255 OUTPUT_VARIABLE moved RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "smdtool bones --motor 12=255 failed: ${rc}")
endif()

string(JSON count LENGTH "${rest}" bones)
if(NOT count EQUAL 27)
  message(FATAL_ERROR "expected 27 bones, got ${count}")
endif()
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON number GET "${rest}" bones ${i} number)
  string(JSON a GET "${rest}" bones ${i} origin)
  string(JSON b GET "${moved}" bones ${i} origin)
  if(number EQUAL 26)
    if(a STREQUAL b)
      message(FATAL_ERROR "bone 26 did not move: ${a}")
    endif()
  elseif(NOT a STREQUAL b)
    message(FATAL_ERROR "bone ${number} moved from ${a} to ${b}")
  endif()
endforeach()

execute_process(COMMAND ${TOOL} bones --motor 12=x ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc EQUAL 0 OR NOT err MATCHES "--motor takes M=P")
  message(FATAL_ERROR "a malformed --motor was accepted (${rc}): ${err}")
endif()

# A negative motor number is motor 4294967295: accepted, and it moves nothing.
execute_process(COMMAND ${TOOL} bones --motor -1=255 OUTPUT_VARIABLE negative RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT negative STREQUAL rest)
  message(FATAL_ERROR "smdtool bones --motor -1=255 (${rc}) did not print the unmoved skeleton")
endif()

# A usage error exits 2 and prints the help after its message, as --help says.
execute_process(COMMAND ${TOOL} bones --motor 4294967296=1 ERROR_VARIABLE err RESULT_VARIABLE rc)
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help)
if(NOT rc EQUAL 2 OR NOT err MATCHES "--motor takes M=P.*usage: smdtool" OR NOT help MATCHES "exit status is 2")
  message(FATAL_ERROR "usage errors and --help disagree (${rc}): ${err}")
endif()

# A motor map: motor 0 by bone name on the head's y (what motor 12 does in the
# doll's map) moves the skeleton as motor 12 does; the shipped doll map is
# the built-in one; a map naming a bone the model lacks is refused up front.
file(WRITE ${WORK}/head_map.json
     "{\"motors\": [{\"motor\": 0, \"bone\": \"neck_up_head\", \"component\": \"y\", \"label\": \"nod\"}]}")
execute_process(COMMAND ${TOOL} bones --motor 0=255 --motor-map ${WORK}/head_map.json
                OUTPUT_VARIABLE mapped RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT mapped STREQUAL moved)
  message(FATAL_ERROR "motor 0 through the map (${rc}) did not move the head as motor 12 does")
endif()
execute_process(COMMAND ${TOOL} bones --motor 12=255 --motor-map ${ASSETS}/doll_motor_map.json
                OUTPUT_VARIABLE shipped RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT shipped STREQUAL moved)
  message(FATAL_ERROR "the shipped doll map (${rc}) differs from the built-in one")
endif()
file(WRITE ${WORK}/tail_map.json "{\"motors\": [\n  {\"motor\": 0, \"bone\": \"tail\", \"component\": \"y\"}\n]}")
execute_process(COMMAND ${TOOL} bones --motor 0=255 --motor-map ${WORK}/tail_map.json
                ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT err MATCHES "tail_map.json: /motors/0/bone: bone \"tail\" is not in the model")
  message(FATAL_ERROR "a map naming a missing bone was not refused (${rc}): ${err}")
endif()

# motion: a recording becomes an SMD animation that the doll's model takes,
# one frame per tenth of a second, the head turned from the frame at 0.3 s on.
file(WRITE ${WORK}/motion.txt "0.000 12 127\n0.250 12 255\n0.500 19 200\n")
execute_process(COMMAND ${TOOL} motion ${WORK}/motion.txt ${WORK}/motion.smd --rate 10 RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "smdtool motion failed (${rc}): ${err}")
endif()
execute_process(COMMAND ${TOOL} info ${ASSETS}/kelmar.smd --add ${WORK}/motion.smd OUTPUT_VARIABLE info RESULT_VARIABLE rc)
string(JSON name GET "${info}" animations 1 name)
string(JSON start GET "${info}" animations 1 start)
string(JSON end GET "${info}" animations 1 end)
math(EXPR frames "${end} - ${start} + 1")
if(NOT rc EQUAL 0 OR NOT name STREQUAL "motion" OR NOT frames EQUAL 6)
  message(FATAL_ERROR "the motion did not load as a 6-frame animation (${rc}): ${name} ${frames}")
endif()
file(STRINGS ${WORK}/motion.smd lines REGEX "^ 25 [-0-9]")  # bone 25 in each frame: 0, 0.1, 0.2, 0.3 s...
list(GET lines 2 before)
list(GET lines 3 after)
if(before STREQUAL after)
  message(FATAL_ERROR "motor 12 did not turn bone 25 at 0.25 s: ${before}")
endif()
execute_process(COMMAND ${TOOL} motion ${WORK}/motion.txt ${WORK}/m.smd --rate 0 ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2 OR NOT err MATCHES "--rate takes frames per second")
  message(FATAL_ERROR "a rate of 0 was not refused (${rc}): ${err}")
endif()

# By default a recording becomes an animation as long as the recording, at the
# actor's own rate (10 frames a second), in SMD and in the glTF written from
# it: 7.2 seconds make 73 frames, 7.2 seconds apart at 100 ms a frame.
file(WRITE ${WORK}/long.txt "0.000 12 127\n3.600 12 255\n7.200 19 200\n")
execute_process(COMMAND ${TOOL} motion ${WORK}/long.txt ${WORK}/long.smd RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "smdtool motion without --rate failed (${rc}): ${err}")
endif()
execute_process(COMMAND ${TOOL} convert ${ASSETS}/kelmar.smd ${WORK}/long.glb --add ${WORK}/long.smd
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "converting the doll with the motion failed (${rc}): ${err}")
endif()
foreach(model "${ASSETS}/kelmar.smd;--add;${WORK}/long.smd" "${WORK}/long.glb")
  execute_process(COMMAND ${TOOL} info ${model} OUTPUT_VARIABLE info RESULT_VARIABLE rc)
  string(JSON count LENGTH "${info}" animations)
  math(EXPR last "${count} - 1")
  string(JSON start GET "${info}" animations ${last} start)
  string(JSON end GET "${info}" animations ${last} end)
  math(EXPR frames "${end} - ${start} + 1")
  if(NOT rc EQUAL 0 OR NOT frames EQUAL 73)
    message(FATAL_ERROR "${model}: the 7.2 s recording plays ${frames} frames, not 73 (${rc})")
  endif()
endforeach()

# A figure that is neither the doll nor a robot has no map: its motors are
# ignored (said once), and motormap writes one to start from that binds.
set(figure "${DATA}/gltf/RiggedSimple/RiggedSimple.gltf")
execute_process(COMMAND ${TOOL} pose ${figure} --motor 1=200 OUTPUT_VARIABLE unmapped RESULT_VARIABLE rc ERROR_VARIABLE err)
execute_process(COMMAND ${TOOL} info ${figure} OUTPUT_VARIABLE rest)
if(NOT rc EQUAL 0 OR NOT unmapped STREQUAL rest OR NOT err MATCHES "no motor map: motor messages are ignored")
  message(FATAL_ERROR "a figure without a map was posed or not told (${rc}): ${err}")
endif()
execute_process(COMMAND ${TOOL} motormap ${figure} OUTPUT_FILE ${WORK}/figure_map.json RESULT_VARIABLE rc ERROR_VARIABLE err)
execute_process(COMMAND ${TOOL} pose ${figure} --motor-map ${WORK}/figure_map.json --motor 1=200
                OUTPUT_VARIABLE posed RESULT_VARIABLE rc2 ERROR_VARIABLE err2)
string(JSON low GET "${rest}" bounds)
string(JSON moved GET "${posed}" bounds)
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0 OR low STREQUAL moved)
  message(FATAL_ERROR "motormap's map for a figure did not bind and move it (${rc}, ${rc2}): ${err} ${err2}")
endif()
