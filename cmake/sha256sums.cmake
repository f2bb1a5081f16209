# CPack post-build script: writes SHA256SUMS beside the package, for the zip
# and for the module and the command line inside it (as they lie once the zip
# is unpacked there), in sha256sum's format:
#   sha256sum -c --ignore-missing SHA256SUMS
set(sums "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(SHA256 "${package}" hash)
  get_filename_component(name "${package}" NAME)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(SHA256 "${CPACK_TALVOR_MODULE}" hash)
string(APPEND sums "${hash}  ${CPACK_PACKAGE_FILE_NAME}/Gauges/jovTalvor.gau\n")
if(CPACK_TALVOR_PANEL)
  file(SHA256 "${CPACK_TALVOR_PANEL}" hash)
  string(APPEND sums "${hash}  ${CPACK_PACKAGE_FILE_NAME}/talvor-panel.exe\n")
endif()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS" "${sums}")
message(STATUS "SHA256SUMS: ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
