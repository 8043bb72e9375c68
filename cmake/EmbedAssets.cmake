# Compiles the page's assets into a GResource bundle, each stored compressed, so the app
# serves them from memory. The bundle is generated in the build tree; nothing lands in the
# source tree. The bundle is rebuilt when one of its assets changes.
#
#   saydeck_embed_assets(TARGET saydeck PREFIX /app ROOT ${PROJECT_SOURCE_DIR}/ui
#                        FILES index.html assets/app.js)
function(saydeck_embed_assets)
  cmake_parse_arguments(ARG "" "TARGET;PREFIX;ROOT" "FILES" ${ARGN})
  find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
  set(xml "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}-assets.gresource.xml")
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}-assets.c")
  set(entries "")
  set(depends "")
  foreach(file IN LISTS ARG_FILES)
    string(APPEND entries "    <file compressed=\"true\">${file}</file>\n")
    list(APPEND depends "${ARG_ROOT}/${file}")
  endforeach()
  file(CONFIGURE OUTPUT "${xml}" CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<gresources>
  <gresource prefix=\"${ARG_PREFIX}\">
${entries}  </gresource>
</gresources>
")
  add_custom_command(
    OUTPUT "${source}"
    COMMAND "${GLIB_COMPILE_RESOURCES}" --target=${source} --sourcedir=${ARG_ROOT}
            --generate-source --c-name saydeck_assets "${xml}"
    DEPENDS "${xml}" ${depends}
    COMMENT "Embedding the page assets"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE "${source}")
endfunction()
