# The sample game's fonts, made at build time from DejaVu by tools/fontgen:
# each font's glyph table and glyph page, and the shader script that blends
# the pages. tw_sample_fonts(<var>) adds the step and sets <var> to the
# files it makes, for the sample data target to depend on.
function(tw_sample_fonts outputs)
  set(base ${CMAKE_BINARY_DIR}/Tarnwheel)
  set(made ${base}/scripts/fonts.shader)
  foreach(name verdana-12 verdana-14 facfont-20 marlett)
    list(APPEND made ${base}/fonts/${name}.CorvexFont ${base}/gfx/fonts/${name}.tga)
  endforeach()
  add_custom_command(OUTPUT ${made}
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/fontgen/fontgen.py ${base}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/fontgen/fontgen.py
    COMMENT "Generating the sample fonts")
  set(${outputs} ${made} PARENT_SCOPE)
endfunction()
