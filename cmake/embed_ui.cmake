# The web interface: its bindings module is generated from the command registry, Vite builds
# ui/ into the build folder, and the output is compressed into a table linked into the executable.
find_package(ZLIB REQUIRED)
target_link_libraries(launcher_app PUBLIC ZLIB::ZLIB)

add_executable(orvi-embed-assets tools/embed_assets.cpp)
target_link_libraries(orvi-embed-assets PRIVATE ZLIB::ZLIB)
# The build tools run during the build; sanitizer reports of a tool would only break the build.
target_compile_options(orvi-embed-assets PRIVATE -fno-sanitize=all)
target_link_options(orvi-embed-assets PRIVATE -fno-sanitize=all)

# The window's icon: the favicon drawn into a PNG at build time (no SVG renderer in the launcher).
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(orvi-icon-png tools/icon_png.cpp)
target_link_libraries(orvi-icon-png PRIVATE PkgConfig::GDK_PIXBUF)
target_compile_options(orvi-icon-png PRIVATE -fno-sanitize=all)
target_link_options(orvi-icon-png PRIVATE -fno-sanitize=all)

add_executable(orvi-bindgen tools/bindgen.cpp)
target_link_libraries(orvi-bindgen PRIVATE launcher_app)

set(ORVI_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(ORVI_UI_GEN ${CMAKE_BINARY_DIR}/generated/ui)
set(ORVI_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(ORVI_UI_BINDINGS ${ORVI_UI_GEN}/bindings.ts)
set(ORVI_UI_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/ui_assets.cpp)
file(MAKE_DIRECTORY ${ORVI_UI_GEN})

find_program(ORVI_NODE node)
if(ORVI_NODE AND EXISTS ${ORVI_UI_DIR}/node_modules/vite AND EXISTS ${ORVI_UI_DIR}/node_modules/typescript)
  # Type checking sees the generated bindings through this configuration.
  file(WRITE ${ORVI_UI_GEN}/tsconfig.json "{
  \"extends\": \"${ORVI_UI_DIR}/tsconfig.json\",
  \"compilerOptions\": {
    \"baseUrl\": \"${ORVI_UI_DIR}\",
    \"paths\": { \"@orvi/generated-bindings\": [\"${ORVI_UI_BINDINGS}\"] }
  },
  \"include\": [\"${ORVI_UI_DIR}/src\", \"${ORVI_UI_BINDINGS}\"]
}
")
  add_custom_command(
    OUTPUT ${ORVI_UI_BINDINGS}
    COMMAND orvi-bindgen ${ORVI_UI_BINDINGS}
    DEPENDS orvi-bindgen
    COMMENT "Generating the interface bindings from the command registry")
  file(GLOB_RECURSE ORVI_UI_SOURCES CONFIGURE_DEPENDS ${ORVI_UI_DIR}/src/* ${ORVI_UI_DIR}/public/*)
  add_custom_command(
    OUTPUT ${ORVI_UI_ASSETS_CPP}
    COMMAND ${ORVI_NODE} node_modules/typescript/bin/tsc -p ${ORVI_UI_GEN}/tsconfig.json --noEmit
    COMMAND ${CMAKE_COMMAND} -E env ORVI_BINDINGS=${ORVI_UI_BINDINGS}
            ${ORVI_NODE} node_modules/vite/bin/vite.js build --logLevel warn --outDir ${ORVI_UI_DIST} --emptyOutDir
    COMMAND orvi-icon-png ${ORVI_UI_DIR}/public/favicon.svg ${ORVI_UI_DIST}/favicon.png
    COMMAND orvi-embed-assets ${ORVI_UI_DIST} ${ORVI_UI_ASSETS_CPP}
    WORKING_DIRECTORY ${ORVI_UI_DIR}
    DEPENDS ${ORVI_UI_SOURCES} ${ORVI_UI_BINDINGS} ${ORVI_UI_DIR}/index.html ${ORVI_UI_DIR}/vite.config.ts
            ${ORVI_UI_DIR}/tsconfig.json ${ORVI_UI_DIR}/package-lock.json orvi-embed-assets orvi-icon-png
    COMMENT "Building the web interface (Vite) and embedding it")
else()
  message(WARNING "node or ui/node_modules missing (run scripts/setup): the launcher embeds a stand-in page")
  add_custom_command(
    OUTPUT ${ORVI_UI_ASSETS_CPP}
    COMMAND orvi-embed-assets ${ORVI_UI_DIR}/fallback ${ORVI_UI_ASSETS_CPP}
    DEPENDS ${ORVI_UI_DIR}/fallback/index.html orvi-embed-assets
    COMMENT "Embedding the stand-in interface page")
endif()

add_library(orvi_ui_assets STATIC ${ORVI_UI_ASSETS_CPP})
target_include_directories(orvi_ui_assets PUBLIC src)
target_link_libraries(orvi-launcher PRIVATE orvi_ui_assets)
