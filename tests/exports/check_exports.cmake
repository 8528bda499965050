# Fails unless the shared library defines exactly the functions that
# src/exports/exports.txt has it export here (EXPECTED, comma-separated) and
# the public header (HEADER) declares exactly the functions of the list
# (DECLARED), the Windows-only ones included.
string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)
string(REPLACE "," ";" listed "${DECLARED}")
list(SORT listed)

execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t][TtDdBbRrVvWwi] [^\n]+" lines "${out}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[ \t][A-Za-z] " "" name "${line}")
  string(REGEX REPLACE "@.*$" "" name "${name}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ:\n  got:      ${names}\n  expected: ${expected}")
endif()

file(READ ${HEADER} header)
string(REGEX MATCHALL "MP3WAVE_API[^;(]*MP3WAVE_CALL[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*\\(" declarations "${header}")
set(declared)
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE "^.*MP3WAVE_CALL[ \t]+([A-Za-z0-9_]+).*$" "\\1" name "${declaration}")
  list(APPEND declared ${name})
endforeach()
list(SORT declared)
if(NOT declared STREQUAL listed)
  message(FATAL_ERROR "${HEADER} declares other functions than src/exports/exports.txt:\n"
    "  declared: ${declared}\n  listed:   ${listed}")
endif()

# The names that only Windows exports are declared there only.
set(windows_only ${listed})
list(REMOVE_ITEM windows_only ${expected})
string(REGEX MATCH "#if defined\\(_WIN32\\) /\\* the UTF-16 twins \\*/.*#endif /\\* _WIN32 \\*/" twins "${header}")
foreach(name IN LISTS windows_only)
  if(NOT twins MATCHES "MP3WAVE_CALL[ \t]+${name}[ \t]*\\(")
    message(FATAL_ERROR "${HEADER} declares ${name} outside its _WIN32 block")
  endif()
endforeach()
