# dollrender as a user meets it: the picture's format follows the extension,
# other extensions are refused, and failures say which file and why.
file(REMOVE_RECURSE ${WORK}/dollrender)
file(MAKE_DIRECTORY ${WORK}/dollrender)

foreach(case "png;89504e47" "jpg;ffd8ff" "JPEG;ffd8ff" "bmp;424d" "tga;-")  # TGA has no magic number
  list(GET case 0 extension)
  list(GET case 1 magic)
  set(out ${WORK}/dollrender/doll.${extension})
  execute_process(COMMAND ${TOOL} -o ${out} --size 64x48 RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${out})
    message(FATAL_ERROR "dollrender -o ${out} failed (${rc}): ${err}")
  endif()
  string(LENGTH "${magic}" length)
  math(EXPR bytes "${length} / 2")
  if(NOT magic STREQUAL "-")
    file(READ ${out} head LIMIT ${bytes} HEX)
    if(NOT head STREQUAL magic)
      message(FATAL_ERROR "doll.${extension} starts with ${head}, not ${magic}")
    endif()
  endif()
endforeach()
file(READ ${WORK}/dollrender/doll.tga tga HEX)
string(SUBSTRING "${tga}" 4 2 imageType)  # byte 2: 2 plain or 10 run-length true colour
if(NOT imageType STREQUAL "0a" AND NOT imageType STREQUAL "02")
  message(FATAL_ERROR "doll.tga is not a true-colour TGA (type ${imageType})")
endif()

execute_process(COMMAND ${TOOL} -o ${WORK}/dollrender/doll.webp RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "-o takes a .png, .jpg, .bmp or .tga file name")
  message(FATAL_ERROR "a .webp output was not refused (${rc}): ${err}")
endif()
# A video is a motion's: without --motion it is a usage error.
execute_process(COMMAND ${TOOL} -o ${WORK}/dollrender/doll.gif RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "needs --motion FILE")
  message(FATAL_ERROR "a .gif output without --motion was not refused (${rc}): ${err}")
endif()

execute_process(COMMAND ${TOOL} -o ${WORK}/dollrender/no/such/folder/doll.png RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "no/such/folder/doll.png: No such file or directory")
  message(FATAL_ERROR "a failed write did not say why (${rc}): ${err}")
endif()

execute_process(COMMAND ${TOOL} -o ${WORK}/dollrender/x.png --model ${WORK}/dollrender RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "dollrender: is a directory")
  message(FATAL_ERROR "a folder as the model was not named (${rc}): ${err}")
endif()

# A model whose texture is missing: drawn untextured and the texture named,
# as the viewer shows it; refused with --strict, drawn again with
# --tolerate-missing-textures beside it.
file(WRITE ${WORK}/dollrender/textured.smd
  "version 1\nnodes\n  0 \"root\" -1\nend\nskeleton\ntime 0\n  0 0 0 0 0 0 0\nend\ntriangles\n"
  "missing.bmp\n  0 0 0 0 0 0 1 0 0\n  0 1 0 0 0 0 1 1 0\n  0 0 1 0 0 0 1 0 1\nend\n")
execute_process(COMMAND ${TOOL} -o ${WORK}/dollrender/t.png --model ${WORK}/dollrender/textured.smd
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err MATCHES "Could not open file: missing.bmp; the model is shown without that texture")
  message(FATAL_ERROR "a missing texture stopped the model the viewer shows (${rc}): ${err}")
endif()
execute_process(COMMAND ${TOOL} -o ${WORK}/dollrender/t.png --model ${WORK}/dollrender/textured.smd --strict
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "textured.smd:10: Could not open file: missing.bmp")
  message(FATAL_ERROR "a missing texture did not stop the model with --strict (${rc}): ${err}")
endif()
execute_process(COMMAND ${TOOL} -o ${WORK}/dollrender/t.png --model ${WORK}/dollrender/textured.smd --strict
                        --tolerate-missing-textures RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err MATCHES "Could not open file: missing.bmp; the model is shown without that texture")
  message(FATAL_ERROR "--tolerate-missing-textures did not draw the model and name the texture (${rc}): ${err}")
endif()

# A figure with nothing to draw stops with the reason, as in the viewer: one
# without a mesh, and one whose mesh has no vertex (an SMD whose triangles
# are none).
file(WRITE ${WORK}/dollrender/nothing.gltf "{\"asset\": {\"version\": \"2.0\"}}")
file(WRITE ${WORK}/dollrender/hollow.smd
     "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\ntriangles\nend\n")
foreach(empty nothing.gltf hollow.smd)
  execute_process(COMMAND ${TOOL} -o ${WORK}/dollrender/${empty}.png --model ${WORK}/dollrender/${empty}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "${empty}: nothing to show: it has no mesh with a vertex"
     OR EXISTS ${WORK}/dollrender/${empty}.png)
    message(FATAL_ERROR "${empty}, a figure with nothing to draw, was not refused (${rc}): ${err}")
  endif()
endforeach()

# glTF figures render framed (they fill a good part of the view below the
# logo, where an empty scene shows nothing: one triangle folded to a point)
# and pose through a motor map.
file(WRITE ${WORK}/dollrender/empty.gltf
  "{\"asset\": {\"version\": \"2.0\"}, \"scene\": 0, \"scenes\": [{\"nodes\": [0]}], \"nodes\": [{\"mesh\": 0}],"
  " \"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}}]}],"
  " \"accessors\": [{\"bufferView\": 0, \"componentType\": 5126, \"count\": 3, \"type\": \"VEC3\","
  " \"min\": [0, 0, 0], \"max\": [0, 0, 0]}], \"bufferViews\": [{\"buffer\": 0, \"byteLength\": 36}],"
  " \"buffers\": [{\"byteLength\": 36, \"uri\":"
  " \"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"}]}")
file(WRITE ${WORK}/dollrender/map.json
     "{\"motors\": [{\"motor\": 0, \"bone\": 1, \"component\": \"x\", \"offset\": \"rest\"}]}")
execute_process(COMMAND ${TOOL} -o ${WORK}/dollrender/empty.png --model ${WORK}/dollrender/empty.gltf
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "an empty glTF scene did not render (${rc}): ${err}")
endif()
foreach(figure RiggedSimple SimpleSkin)
  foreach(position 127 230)
    execute_process(COMMAND ${TOOL} -o ${WORK}/dollrender/${figure}-${position}.png
                            --model ${DATA}/gltf/${figure}/${figure}.gltf --motor-map ${WORK}/dollrender/map.json
                            --motor 0=${position}
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dollrender --model ${figure}.gltf failed (${rc}): ${err}")
    endif()
  endforeach()
  execute_process(COMMAND ${DIFF} ${WORK}/dollrender/empty.png ${WORK}/dollrender/${figure}-127.png 0 90 408 377
                  OUTPUT_VARIABLE covered)
  # Clear of the logo: nothing of the figure in the band the logo takes.
  execute_process(COMMAND ${DIFF} ${WORK}/dollrender/empty.png ${WORK}/dollrender/${figure}-127.png 0 0 408 131
                  OUTPUT_VARIABLE under_logo)
  string(STRIP "${under_logo}" under_logo)
  if(NOT under_logo EQUAL 0)
    message(FATAL_ERROR "${figure} reaches into the logo band (${under_logo} pixels)")
  endif()
  execute_process(COMMAND ${DIFF} ${WORK}/dollrender/${figure}-127.png ${WORK}/dollrender/${figure}-230.png
                          0 0 408 377
                  OUTPUT_VARIABLE moved)
  string(STRIP "${covered}" covered)
  string(STRIP "${moved}" moved)
  message(STATUS "${figure}: ${covered} pixels of figure, ${moved} changed by the motor")
  if(covered LESS 2000 OR moved LESS 100)
    message(FATAL_ERROR "${figure} is not framed (${covered} pixels) or did not pose (${moved} pixels)")
  endif()
endforeach()

# Untextured figures render in the colours their files state (linear light,
# shown as sRGB), shaded: the
# figure's pixels have the hue and saturation of one of the file's base
# colours, none is pure white, and the brightest are brighter than the darkest.
function(base_colours file out)  # every material's baseColorFactor, as R,G,B
  if(file MATCHES "\\.glb$")
    file(READ ${file} header OFFSET 12 LIMIT 4 HEX)  # the JSON chunk's length, little-endian
    string(SUBSTRING "${header}" 0 2 b0)
    string(SUBSTRING "${header}" 2 2 b1)
    string(SUBSTRING "${header}" 4 2 b2)
    string(SUBSTRING "${header}" 6 2 b3)
    math(EXPR length "0x${b3}${b2}${b1}${b0}")
    file(READ ${file} text OFFSET 20 LIMIT ${length})
  else()
    file(READ ${file} text)
  endif()
  string(JSON count LENGTH "${text}" materials)
  math(EXPR last "${count} - 1")
  set(colours)
  foreach(i RANGE ${last})
    string(JSON factor ERROR_VARIABLE none GET "${text}" materials ${i} pbrMetallicRoughness baseColorFactor)
    if(none)
      list(APPEND colours "1,1,1")
    else()
      string(JSON r GET "${factor}" 0)
      string(JSON g GET "${factor}" 1)
      string(JSON b GET "${factor}" 2)
      list(APPEND colours "${r},${g},${b}")
    endif()
  endforeach()
  set(${out} ${colours} PARENT_SCOPE)
endfunction()

foreach(figure BoxAnimated/BoxAnimated.gltf RiggedSimple/RiggedSimple.gltf RiggedFigure/RiggedFigure.gltf
               RobotExpressive/RobotExpressive.glb)
  get_filename_component(name ${figure} NAME_WE)
  execute_process(COMMAND ${TOOL} -o ${WORK}/dollrender/${name}.png --model ${DATA}/gltf/${figure}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dollrender --model ${figure} failed (${rc}): ${err}")
  endif()
  base_colours(${DATA}/gltf/${figure} colours)
  execute_process(COMMAND ${DIFF} ${WORK}/dollrender/empty.png ${WORK}/dollrender/${name}.png linear-colours ${colours}
                  OUTPUT_VARIABLE seen RESULT_VARIABLE rc)
  string(STRIP "${seen}" seen)
  string(REPLACE " " ";" seen "${seen}")
  list(GET seen 0 pixels)
  list(GET seen 1 matching)
  list(GET seen 2 white)
  list(GET seen 3 spread)
  message(STATUS "${name} (${colours}): ${pixels} pixels, ${matching}% in its colours, ${white}% white, "
                 "brightest/darkest ${spread}%")
  if(NOT rc EQUAL 0 OR pixels LESS 2000 OR matching LESS 95 OR white GREATER 1 OR spread LESS 110)
    message(FATAL_ERROR "${name} is not drawn in its colours and shaded")
  endif()
endforeach()

# An SMD material without its picture is drawn a neutral lit grey, not white.
execute_process(COMMAND ${DIFF} ${WORK}/dollrender/empty.png ${WORK}/dollrender/t.png colours 1,1,1
                OUTPUT_VARIABLE seen)
string(STRIP "${seen}" seen)
string(REPLACE " " ";" seen "${seen}")
list(GET seen 1 matching)
list(GET seen 2 white)
if(NOT matching EQUAL 100 OR NOT white EQUAL 0)
  message(FATAL_ERROR "a material without its picture is not grey (${seen})")
endif()
