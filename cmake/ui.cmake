# Builds the UI with Vite and compiles its files into the program.
find_program(NPX npx REQUIRED)
set(UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
file(GLOB_RECURSE UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/*.ts ${CMAKE_SOURCE_DIR}/ui/*.tsx ${CMAKE_SOURCE_DIR}/ui/*.css
  ${CMAKE_SOURCE_DIR}/ui/*.html ${CMAKE_SOURCE_DIR}/ui/public/*)
list(FILTER UI_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")

# The UI's build-time settings (ui/account/buildSettings.ts, ui/core/buildSettings.ts) go to Vite
# as VITE_* variables. Every one is unset first, so that nothing from the caller's environment
# slips into the bundle; then the demo's (tools/demo/layout.json) or the configured ones are set.
set(UI_SETTING_NAMES
  VITE_API_BASE_URL VITE_ENDPOINT_MIRROR_URLS VITE_FALLBACK_ENDPOINT_MIRROR_URLS VITE_DEBUG_ACCESS_CODE
  VITE_PUBLIC_RESOLVER_TLS_NAME VITE_CONNECTIVITY_CHECK_HOST VITE_PUBLIC_IP_TEXT_HOST_V4
  VITE_PUBLIC_IP_TEXT_HOST_V6 VITE_PUBLIC_IP_JSON_HOST_V4 VITE_PUBLIC_IP_JSON_HOST_V6)
set(UI_BUILD_ENV)
foreach(name IN LISTS UI_SETTING_NAMES)
  list(APPEND UI_BUILD_ENV --unset=${name})
endforeach()
if(ORVYN_DEMO)
  if(NOT ORVYN_API_BASE_URL STREQUAL "" OR NOT ORVYN_ENDPOINT_MIRROR_URLS STREQUAL ""
     OR NOT ORVYN_FALLBACK_ENDPOINT_MIRROR_URLS STREQUAL "" OR NOT ORVYN_DEBUG_ACCESS_CODE STREQUAL "")
    message(FATAL_ERROR "ORVYN_DEMO points the build at the demo world; turn it off (-DORVYN_DEMO=OFF) "
                        "to build for the account service given in ORVYN_API_BASE_URL and the mirror settings")
  endif()
  set(DEMO_LAYOUT ${CMAKE_SOURCE_DIR}/tools/demo/layout.json)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DEMO_LAYOUT})
  file(READ ${DEMO_LAYOUT} demo_layout)
  string(JSON demo_count LENGTH "${demo_layout}" build)
  math(EXPR demo_last "${demo_count} - 1")
  foreach(i RANGE ${demo_last})
    string(JSON name MEMBER "${demo_layout}" build ${i})
    string(JSON value GET "${demo_layout}" build ${name})
    if(NOT name IN_LIST UI_SETTING_NAMES)
      message(FATAL_ERROR "tools/demo/layout.json: ${name} is not a build-time setting of the UI")
    endif()
    list(APPEND UI_BUILD_ENV "${name}=${value}")
  endforeach()
  message(STATUS "UI: demo build, account service on loopback (tools/demo/layout.json)")
else()
  foreach(pair IN ITEMS API_BASE_URL ENDPOINT_MIRROR_URLS FALLBACK_ENDPOINT_MIRROR_URLS DEBUG_ACCESS_CODE)
    if(NOT ORVYN_${pair} STREQUAL "")
      list(APPEND UI_BUILD_ENV "VITE_${pair}=${ORVYN_${pair}}")
    endif()
  endforeach()
endif()

add_custom_command(
  OUTPUT ${UI_DIST}/index.html
  COMMAND ${CMAKE_COMMAND} -E env ${UI_BUILD_ENV} ${NPX} vite build --logLevel warn --outDir ${UI_DIST} --emptyOutDir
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
# The generated sources alone (the macOS build compiles them with its own compiler).
add_custom_target(orvyn_ui_sources
  DEPENDS ${CMAKE_BINARY_DIR}/generated/ui_assets.cpp ${CMAKE_BINARY_DIR}/generated/window_icon.cpp)
if(ORVYN_GTK)
  add_library(orvyn_ui_assets STATIC
    ${CMAKE_BINARY_DIR}/generated/ui_assets.cpp ${CMAKE_BINARY_DIR}/generated/window_icon.cpp)
  target_link_libraries(orvyn_ui_assets PUBLIC orvyn_core)
endif()
