# The exported functions, written once in src/exports/exports.txt: this reads
# the list and writes from it the .def file and the version script, and, for
# 32-bit Windows, the .def of the decorated names that the import library needs.
#   MP3WAVE_EXPORT_NAMES  the names that this build exports, in the list's order
#                         (those marked "windows" only on Windows)
#   MP3WAVE_DECLARED_NAMES every name of the list: the public header declares
#                         them all, the Windows-only ones under _WIN32
#   MP3WAVE_DEF           ${PROJECT_BINARY_DIR}/mp3wave.def
#   MP3WAVE_MAP           ${PROJECT_BINARY_DIR}/mp3wave.map
#   MP3WAVE_STDCALL_DEF   ${PROJECT_BINARY_DIR}/mp3wave-stdcall.def (NAME@BYTES)
set(MP3WAVE_EXPORT_LIST ${PROJECT_SOURCE_DIR}/src/exports/exports.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MP3WAVE_EXPORT_LIST})
file(STRINGS ${MP3WAVE_EXPORT_LIST} lines REGEX "^[^#]")

set(MP3WAVE_EXPORT_NAMES)
set(MP3WAVE_DECLARED_NAMES)
set(MP3WAVE_DEF_EXPORTS)
set(MP3WAVE_MAP_EXPORTS)
set(MP3WAVE_STDCALL_EXPORTS)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+([0-9]+)([ \t]+windows)?[ \t]*$")
    message(FATAL_ERROR "${MP3WAVE_EXPORT_LIST}: not NAME BYTES [windows]: '${line}'")
  endif()
  list(APPEND MP3WAVE_DECLARED_NAMES ${CMAKE_MATCH_1})
  if(CMAKE_MATCH_3 AND NOT WIN32)
    continue()
  endif()
  list(APPEND MP3WAVE_EXPORT_NAMES ${CMAKE_MATCH_1})
  string(APPEND MP3WAVE_DEF_EXPORTS "    ${CMAKE_MATCH_1}\n")
  string(APPEND MP3WAVE_MAP_EXPORTS "    ${CMAKE_MATCH_1};\n")
  string(APPEND MP3WAVE_STDCALL_EXPORTS "    ${CMAKE_MATCH_1}@${CMAKE_MATCH_2}\n")
endforeach()
foreach(text IN ITEMS MP3WAVE_DEF_EXPORTS MP3WAVE_MAP_EXPORTS MP3WAVE_STDCALL_EXPORTS)
  string(REGEX REPLACE "\n$" "" ${text} "${${text}}")
endforeach()

set(MP3WAVE_DEF ${PROJECT_BINARY_DIR}/mp3wave.def)
set(MP3WAVE_MAP ${PROJECT_BINARY_DIR}/mp3wave.map)
set(MP3WAVE_STDCALL_DEF ${PROJECT_BINARY_DIR}/mp3wave-stdcall.def)
configure_file(${PROJECT_SOURCE_DIR}/src/exports/mp3wave.def.in ${MP3WAVE_DEF} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/exports/mp3wave.map.in ${MP3WAVE_MAP} @ONLY)
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(MP3WAVE_DEF_EXPORTS "${MP3WAVE_STDCALL_EXPORTS}")
  configure_file(${PROJECT_SOURCE_DIR}/src/exports/mp3wave.def.in ${MP3WAVE_STDCALL_DEF} @ONLY)
endif()
