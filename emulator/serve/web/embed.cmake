# Builds the previewer's page into the program: every file of emulator/serve/web/
# that the page loads becomes a byte array in a generated source file.
#
# Included by emulator/CMakeLists.txt with TALVOR_WEB_TARGET set to the
# library that serves the page; run again in script mode (-P) to write the
# generated file.

# Every file the page loads: the page, its style, and its ES modules (loaded
# as <script type="module">, so each is served as JavaScript).
set(TALVOR_WEB_ASSETS index.html style.css edit.css
    app.js state.js api.js host.js layout.js mouse.js side.js log.js inspector.js frames.js record.js edit.js)

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: WEB_DIR, OUT given with -D.
  set(body "// Generated from emulator/serve/web/ by emulator/serve/web/embed.cmake; do not edit.\n")
  string(APPEND body "#include \"emulator/serve/web/assets.h\"\n\nnamespace talvor {\nnamespace {\n")
  set(table "")
  set(i 0)
  foreach(asset IN LISTS TALVOR_WEB_ASSETS)
    if(asset MATCHES "\\.html$")
      set(type "text/html; charset=utf-8")
    elseif(asset MATCHES "\\.css$")
      set(type "text/css; charset=utf-8")
    elseif(asset MATCHES "\\.js$")
      set(type "text/javascript; charset=utf-8")
    else()
      message(FATAL_ERROR "embed.cmake: no content type for ${asset}")
    endif()
    file(READ ${WEB_DIR}/${asset} hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
    string(APPEND body "const unsigned char kAsset${i}[] = {\n${bytes}0};\n")
    string(APPEND table "    {\"/${asset}\", \"${type}\", kAsset${i}, ${size}},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  string(APPEND body "const WebAsset kAssets[] = {\n${table}};\n\n}  // namespace\n\n")
  string(APPEND body "const WebAsset* FindWebAsset(const std::string& path) {\n")
  string(APPEND body "  for (const WebAsset& a : kAssets)\n    if (path == a.path) return &a;\n  return nullptr;\n}\n\n}  // namespace talvor\n")
  file(WRITE ${OUT}.tmp "${body}")
  file(RENAME ${OUT}.tmp ${OUT})
  return()
endif()

set(TALVOR_WEB_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TALVOR_WEB_OUT ${CMAKE_CURRENT_BINARY_DIR}/web_assets.cpp)
list(TRANSFORM TALVOR_WEB_ASSETS PREPEND ${TALVOR_WEB_DIR}/ OUTPUT_VARIABLE TALVOR_WEB_ASSET_PATHS)
add_custom_command(
  OUTPUT ${TALVOR_WEB_OUT}
  COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${TALVOR_WEB_DIR} -DOUT=${TALVOR_WEB_OUT} -P ${TALVOR_WEB_DIR}/embed.cmake
  DEPENDS ${TALVOR_WEB_ASSET_PATHS} ${TALVOR_WEB_DIR}/embed.cmake
  COMMENT "Building the previewer's page into the program")
target_sources(${TALVOR_WEB_TARGET} PRIVATE ${TALVOR_WEB_OUT})
