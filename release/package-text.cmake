# cmake -DIN=... -DOUT=... -DPROJECT_VERSION=... -P package-text.cmake
# A text of the package: the version filled in, Windows line ends.
if(NOT EXISTS "${IN}")
  message(FATAL_ERROR "${IN} is missing: build the native target talvor-release-texts first "
                      "(scripts/build-win32.sh does)")
endif()
configure_file("${IN}" "${OUT}" @ONLY NEWLINE_STYLE CRLF)
