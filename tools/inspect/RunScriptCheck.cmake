# Runs a fill, bond and polyhedron script on INPUT, saves it to OUTPUT, and checks the
# counts both in the run's report and in the document read back.
execute_process(COMMAND ${INSPECT} --brief ${INPUT}
  --run FillUnitCell:0,0,0,2,2,2 --run DetermineBonds --run AddPolyhedra:0 --save ${OUTPUT}
  OUTPUT_VARIABLE run RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the script failed (${status}):\n${run}")
endif()
set(counts "\"atoms\":125,\"bonds\":300,.*\"polyhedra\":13,")
set(steps "\"run\":\\[{\"event\":\"FillUnitCell:0,0,0,2,2,2\",\"messages\":\\[\\]},{\"event\":\"DetermineBonds\",\"messages\":\\[\"Bond Determination\"\\]},{\"event\":\"AddPolyhedra:0\",\"messages\":\\[\"Polyhedra Created\"\\]}\\]")
if(NOT run MATCHES "${counts}" OR NOT run MATCHES "${steps}")
  message(FATAL_ERROR "unexpected run report:\n${run}")
endif()
execute_process(COMMAND ${INSPECT} --brief ${OUTPUT} OUTPUT_VARIABLE saved RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT saved MATCHES "${counts}")
  message(FATAL_ERROR "unexpected saved document (${status}):\n${saved}")
endif()
