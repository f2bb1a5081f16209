# Writes OUTPUT, the header talvor-panel --version reads: the version and the
# commit of SOURCE_DIR (COMMIT when given; from git, with "-dirty" for changes
# not committed; "unknown" outside a git checkout, as in a source archive).
# The file is rewritten only when its text changes, so nothing rebuilds for
# nothing.
#   cmake -DSOURCE_DIR=... -DVERSION=... [-DCOMMIT=...] -DOUTPUT=... -P build-info.cmake
set(commit "${COMMIT}")
if(commit STREQUAL "")
  find_program(git git)
  if(git)
    execute_process(COMMAND ${git} -C ${SOURCE_DIR} rev-parse --show-toplevel HEAD
                    OUTPUT_VARIABLE lines RESULT_VARIABLE rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" lines "${lines}")
    list(LENGTH lines n)
    # Only a checkout of this very tree counts: a source archive unpacked
    # inside some other repository must not report that repository's commit.
    if(rc EQUAL 0 AND n EQUAL 2)
      list(GET lines 0 top)
      list(GET lines 1 head)
      get_filename_component(top "${top}" REALPATH)
      get_filename_component(src "${SOURCE_DIR}" REALPATH)
      if(top STREQUAL src)
        string(SUBSTRING "${head}" 0 12 commit)
        execute_process(COMMAND ${git} -C ${SOURCE_DIR} diff --quiet HEAD --
                        RESULT_VARIABLE dirty OUTPUT_QUIET ERROR_QUIET)
        if(NOT dirty EQUAL 0)
          string(APPEND commit "-dirty")
        endif()
      endif()
    endif()
  endif()
endif()
if(commit STREQUAL "")
  set(commit "unknown")
endif()
string(REGEX REPLACE "[^0-9A-Za-z._+-]" "_" commit "${commit}")
set(text "// Generated at build time by cmake/build-info.cmake.\n#pragma once\n"
         "#define TALVOR_VERSION \"${VERSION}\"\n#define TALVOR_COMMIT \"${commit}\"\n")
string(CONCAT text ${text})
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
