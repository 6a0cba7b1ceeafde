# Writes glTF with smdtool (the doll with its pose animation, as .glb and
# .gltf; the sample figures, rigid parts and colours among them, and two
# robots from their URDF, read and written again; skinned FBX figures, a
# textured COLLADA one and a BVH clip from Debian's Assimp samples) and runs the Khronos glTF
# validator (installed by scripts/install-deps.sh) on every file: no errors.
if(NOT NODE OR NOT EXISTS ${VALIDATOR}/node_modules/gltf-validator/package.json)
  message(FATAL_ERROR "node (${NODE}) or the glTF validator in ${VALIDATOR} is missing: run scripts/install-deps.sh")
endif()
set(written)
foreach(pair "${ASSETS}/kelmar.smd|doll.glb" "${ASSETS}/kelmar.smd|doll.gltf"
             "${DATA}/gltf/RiggedSimple/RiggedSimple.gltf|rigged.glb" "${DATA}/gltf/SimpleSkin/SimpleSkin.gltf|skin.gltf"
             "${DATA}/gltf/BoxAnimated/BoxAnimated.gltf|boxes.glb" "${DATA}/gltf/RobotExpressive/RobotExpressive.glb|robot.glb"
             "${DATA}/gltf/Fox/Fox.glb|fox.gltf"
             "${DATA}/urdf/Wolfgang/wolfgang_description/urdf/robot.urdf|wolfgang.glb"
             "${DATA}/urdf/R2D2/urdf_tutorial/urdf/06-flexible.urdf|r2d2.gltf"
             "${ASSIMP_MODELS}/FBX/huesitos.fbx|huesitos.glb"
             "${ASSIMP_MODELS}/FBX/animation_with_skeleton.fbx|fbx-skin.gltf"
             "${ASSIMP_MODELS}/Collada/duck.dae|duck.glb"
             "${ASSIMP_MODELS}/BVH/01_01.bvh|clip.glb")
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 in)
  list(GET parts 1 out)
  set(adds)
  if(in MATCHES "kelmar.smd$")
    set(adds --add ${ASSETS}/walkhm.smd)
  endif()
  execute_process(COMMAND ${TOOL} convert ${in} ${WORK}/${out} ${adds} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "smdtool convert ${in} ${out} failed (${rc}): ${err}")
  endif()
  list(APPEND written ${WORK}/${out})
endforeach()
execute_process(COMMAND ${NODE} ${SCRIPT} ${VALIDATOR} ${written} RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err)
message(STATUS "${report}")
if(NOT rc EQUAL 0 OR NOT report MATCHES "doll.glb: 0 errors")
  message(FATAL_ERROR "the validator found errors (${rc}): ${report} ${err}")
endif()
