# Builds the UI with Vite and compiles its files into the program.
find_program(NPX npx REQUIRED)
set(UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
file(GLOB_RECURSE UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/*.ts ${CMAKE_SOURCE_DIR}/ui/*.tsx ${CMAKE_SOURCE_DIR}/ui/*.css
  ${CMAKE_SOURCE_DIR}/ui/*.html ${CMAKE_SOURCE_DIR}/ui/public/*)
list(FILTER UI_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")
add_custom_command(
  OUTPUT ${UI_DIST}/index.html
  COMMAND ${NPX} vite build --logLevel warn --outDir ${UI_DIST} --emptyOutDir
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  DEPENDS ${UI_SOURCES} ${CMAKE_SOURCE_DIR}/vite.config.ts ${CMAKE_SOURCE_DIR}/package-lock.json
  COMMENT "Building the UI"
  VERBATIM)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/generated/ui_assets.cpp
  COMMAND ${CMAKE_COMMAND} -DINPUT_DIR=${UI_DIST} -DOUTPUT=${CMAKE_BINARY_DIR}/generated/ui_assets.cpp
          -DWORK_DIR=${CMAKE_BINARY_DIR}/generated/ui-gz -P ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  DEPENDS ${UI_DIST}/index.html ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  COMMENT "Embedding the UI files"
  VERBATIM)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/generated/window_icon.cpp
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/resources/icons/128x128.png
          -DOUTPUT=${CMAKE_BINARY_DIR}/generated/window_icon.cpp -DSYMBOL=default_window_icon_png
          -DNAMESPACE=orvyn::shell -DHEADER=shell/icons.h -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/icons/128x128.png ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
  VERBATIM)
add_library(orvyn_ui_assets STATIC
  ${CMAKE_BINARY_DIR}/generated/ui_assets.cpp ${CMAKE_BINARY_DIR}/generated/window_icon.cpp)
target_link_libraries(orvyn_ui_assets PUBLIC orvyn_core)
