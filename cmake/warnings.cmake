# Compiler warnings for every target of ours: included by the top-level
# CMakeLists.txt before any target is made, so the library, the platform layer,
# the command, the tests, the benchmarks and the fuzz targets all build with
# them. Clang's -Wconversion also warns of every signed/unsigned mix; without
# that part it checks what GCC's does.
option(MP3WAVE_WERROR "Treat compiler warnings as errors" OFF)

add_compile_options(-Wall -Wextra -Wshadow -Wconversion)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wno-sign-conversion)
endif()
if(MP3WAVE_WERROR)
  add_compile_options(-Werror)
endif()
