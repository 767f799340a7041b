# The sample game's own content, made at build time into the base game
# folder beside the programs: the player's model and its three animations,
# the game's sounds and music, and the HUD's font. Sets TW_SAMPLE_CONTENT
# to the files made, for the sample data target to depend on.
function(tw_sample_content)
  set(base ${CMAKE_BINARY_DIR}/Tarnwheel)
  set(channels "Bip01 rot" "Bip01 pos" "Bip01 L Thigh rot" "Bip01 R Thigh rot")
  set(outputs ${base}/models/player.tik ${base}/models/player.skd ${base}/models/player_idle.skc
      ${base}/models/player_walk.skc ${base}/models/player_run.skc ${base}/sound/player/footstep.wav
      ${base}/sound/ambient/hum.wav ${base}/fonts/hud-32.CorvexFont)
  add_custom_command(OUTPUT ${outputs}
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/samplegen/samplegen.py ${base}
    COMMAND $<TARGET_FILE:animgen> --still ${base}/models/player_idle.skc 32 ${channels}
    COMMAND $<TARGET_FILE:animgen> --swing ${base}/models/player_walk.skc 32 8 20 0.1 ${channels}
    COMMAND $<TARGET_FILE:animgen> --swing ${base}/models/player_run.skc 32 8 40 0.06 ${channels}
    DEPENDS animgen ${CMAKE_SOURCE_DIR}/tools/samplegen/samplegen.py ${CMAKE_SOURCE_DIR}/tools/skelgen/skelgen.py
    COMMENT "Generating the sample game's player model, sounds and HUD font")
  set(TW_SAMPLE_CONTENT ${outputs} PARENT_SCOPE)
endfunction()
