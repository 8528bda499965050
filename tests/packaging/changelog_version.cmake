# Fails unless the upstream version of the newest debian/changelog entry is
# the project version. Run with cmake -DCHANGELOG=... -DVERSION=... -P.
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${CHANGELOG} first LIMIT_COUNT 1)
# "mp3wave (EPOCH:UPSTREAM-REVISION) unstable; urgency=medium"; epoch and
# revision are optional.
if(NOT first MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([^)]+)\\)")
  message(FATAL_ERROR "${CHANGELOG}: no version in its first line: ${first}")
endif()
string(REGEX REPLACE "^[0-9]+:" "" upstream "${CMAKE_MATCH_1}")
string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
if(NOT upstream STREQUAL VERSION)
  message(FATAL_ERROR "debian/changelog's upstream version is ${upstream}; the project version is ${VERSION}")
endif()
message(STATUS "debian/changelog: upstream version ${upstream}")
