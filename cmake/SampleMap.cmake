# The sample game's map, drawn: made by the map generator with its images,
# its sky and the description the picture tests read, so no map file or
# image is kept by hand. Sets TW_SAMPLE_MAP and TW_SAMPLE_DESCRIPTION.
function(tw_sample_map)
  set(map ${CMAKE_BINARY_DIR}/Tarnwheel/maps/sample.bsp)
  set(description ${CMAKE_BINARY_DIR}/sample_map.json)
  add_custom_command(OUTPUT ${map} ${description}
    COMMAND $<TARGET_FILE:mapgen> sample ${map}
    COMMAND $<TARGET_FILE:mapgen> samplefiles ${CMAKE_BINARY_DIR}/Tarnwheel ${description}
    DEPENDS mapgen
    COMMENT "Generating the sample map")
  set(TW_SAMPLE_MAP ${map} ${description} PARENT_SCOPE)
  set(TW_SAMPLE_DESCRIPTION ${description} PARENT_SCOPE)
endfunction()
