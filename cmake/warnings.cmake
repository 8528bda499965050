# Compiler warnings for every target of ours: included by the top-level
# CMakeLists.txt before any target is made, so the library, the platform layer,
# the command, the tests, the benchmarks and the fuzz targets all build with
# them. -Wconversion goes without its signed/unsigned part (as GCC has it for
# C++; Clang, and GCC for C, would warn of every size_t mixed with an int).
# On in CI (CI=true in the environment), so that a new warning fails the run.
if("$ENV{CI}" STREQUAL "true")
  set(werror_default ON)
else()
  set(werror_default OFF)
endif()
option(MP3WAVE_WERROR "Treat compiler warnings as errors" ${werror_default})

add_compile_options(-Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
# A COM object implements several interfaces, whose methods may share a name
# (IWMProfile::GetVersion and IWMHeaderInfo::GetVersion): no hiding there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-Wno-overloaded-virtual)
endif()

if(MP3WAVE_WERROR)
  add_compile_options(-Werror)
endif()
