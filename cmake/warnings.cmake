# Compiler warnings for every target of ours: included by the top-level
# CMakeLists.txt before any target is made, so the library, the platform layer,
# the command, the tests, the benchmarks and the fuzz targets all build with
# them. -Wconversion goes without its signed/unsigned part (as GCC has it for
# C++; Clang, and GCC for C, would warn of every size_t mixed with an int).
option(MP3WAVE_WERROR "Treat compiler warnings as errors" OFF)

add_compile_options(-Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
if(MP3WAVE_WERROR)
  add_compile_options(-Werror)
endif()
