# Embeds one face of a font file in a target: a subset of the face is made at build time in the
# build tree (fontTools, run by VKT_PYTHON) and assembled into read-only data with .incbin.
set(VKT_FONT_FACE "2" CACHE STRING "Face of VKT_FONT_FILE to embed (2: Simplified Chinese in Noto Sans CJK)")

function(vkt_embed_font target)
  set(face_file ${CMAKE_CURRENT_BINARY_DIR}/chinese_font.otf)
  # The subset holds every character of the program's own sources, so it follows them.
  file(GLOB_RECURSE text_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h
       ${PROJECT_SOURCE_DIR}/src/*.in)
  add_custom_command(
    OUTPUT ${face_file}
    COMMAND ${VKT_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/font_subset.py ${VKT_FONT_FILE} ${VKT_FONT_FACE}
            ${face_file} ${PROJECT_SOURCE_DIR}/src
    DEPENDS ${VKT_FONT_FILE} ${PROJECT_SOURCE_DIR}/cmake/font_subset.py ${text_sources}
    COMMENT "Making the embedded font: a subset of one face"
    VERBATIM)
  set(VKT_EMBEDDED_FONT_FILE ${face_file})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/embedded_font.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/embedded_font.cpp @ONLY)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/embedded_font.cpp PROPERTIES OBJECT_DEPENDS ${face_file})
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/embedded_font.cpp)
endfunction()
