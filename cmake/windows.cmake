# The Windows DLL, built against the SDK headers and the system import
# libraries instead of platform/: exports by plain name through the .def file,
# the media runtime's import library made here from a .def of our own, and the
# compiler's runtime linked in, so that mp3wave.dll imports only system DLLs.
# The DLL's own codec driver (windows/) decodes with the decoder of decoder/
# over libmpg123-0.dll, which it loads at run time: only the headers of the
# libmpg123 cross-built by scripts/build-libmpg123-windows.sh are needed here.

# GUID definitions that the SDK headers only declare.
target_sources(mp3wave_objects PRIVATE ${PROJECT_SOURCE_DIR}/src/platform_guids.cpp)

# The DLL's own codec driver and the decoder under it (decoder/, target
# mp3wave_decoder), whose libmpg123 calls windows/libmpg123_library.cpp
# defines over the DLL it loads.
add_library(mp3wave_windows_driver OBJECT
  ${PROJECT_SOURCE_DIR}/windows/codec_driver.cpp ${PROJECT_SOURCE_DIR}/windows/libmpg123_library.cpp)
target_compile_definitions(mp3wave_windows_driver PRIVATE NOMINMAX)
target_link_libraries(mp3wave_windows_driver PRIVATE mp3wave_decoder)
target_compile_options(mp3wave_windows_driver PRIVATE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
foreach(decoder_target mp3wave_decoder mp3wave_decoder_common)
  target_compile_options(${decoder_target} PRIVATE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
endforeach()
target_link_libraries(mp3wave PRIVATE mp3wave_windows_driver mp3wave_decoder)
# libmpg123-0.dll beside mp3wave.dll, as a package has it, so that the build
# tree's hosts decode with the DLL's own driver.
add_custom_command(TARGET mp3wave POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${MP3WAVE_LIBMPG123_WINDOWS_DIR}/bin/libmpg123-0.dll
    $<TARGET_FILE_DIR:mp3wave>
  COMMENT "Copying libmpg123-0.dll beside mp3wave.dll" VERBATIM)

# wmvcore.dll: no import library comes with the toolchain. On x86 the entry is
# __stdcall (WMCreateSyncReader@12) but exported undecorated, hence -k.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(MP3WAVE_WMVCORE_DEF ${CMAKE_CURRENT_LIST_DIR}/wmvcore-x86.def)
  set(MP3WAVE_DLLTOOL_FLAGS -k)
else()
  set(MP3WAVE_WMVCORE_DEF ${CMAKE_CURRENT_LIST_DIR}/wmvcore-x64.def)
  set(MP3WAVE_DLLTOOL_FLAGS)
endif()
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES ${MINGW_TRIPLE}-dlltool dlltool REQUIRED)
endif()
set(MP3WAVE_WMVCORE_IMPLIB ${PROJECT_BINARY_DIR}/libwmvcore.a)
add_custom_command(OUTPUT ${MP3WAVE_WMVCORE_IMPLIB}
  COMMAND ${CMAKE_DLLTOOL} -d ${MP3WAVE_WMVCORE_DEF} -l ${MP3WAVE_WMVCORE_IMPLIB} ${MP3WAVE_DLLTOOL_FLAGS}
  DEPENDS ${MP3WAVE_WMVCORE_DEF}
  COMMENT "Making the import library of wmvcore.dll" VERBATIM)
add_custom_target(mp3wave_wmvcore_implib DEPENDS ${MP3WAVE_WMVCORE_IMPLIB})
add_dependencies(mp3wave mp3wave_wmvcore_implib)

# mp3wave.dll (not libmp3wave.dll), with the names of the .def file that
# cmake/exports.cmake writes.
set_target_properties(mp3wave PROPERTIES PREFIX "")
target_sources(mp3wave PRIVATE ${MP3WAVE_DEF})
target_link_libraries(mp3wave PRIVATE winmm msacm32 ole32 ${MP3WAVE_WMVCORE_IMPLIB})
# -static also takes winpthread (which libstdc++ of the posix thread model
# needs) from its archive instead of libwinpthread-1.dll.
target_link_options(mp3wave PRIVATE -static -static-libgcc -static-libstdc++)
# The runtime archives carry debug information; an optimised DLL goes without.
target_link_options(mp3wave PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
# Reproducible: no link time in the PE header, no build folder in the code.
target_link_options(mp3wave PRIVATE "LINKER:--no-insert-timestamp")
target_compile_options(mp3wave_objects PRIVATE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
target_compile_options(mp3wave_mpeg_reading PRIVATE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_link_options(mp3wave PRIVATE "LINKER:--enable-stdcall-fixup")

  # The import library that the linker writes names the plain symbols, which a
  # 32-bit host compiled with mp3wave.h (__stdcall: GetStatus@0) cannot link
  # against. Replace it with one whose symbols carry the decoration and whose
  # imports do not: dlltool -k over the decorated names (cmake/exports.cmake).
  add_custom_command(TARGET mp3wave POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} -d mp3wave-stdcall.def -l $<TARGET_LINKER_FILE_NAME:mp3wave> -k -t mp3wave_implib
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "Making the __stdcall import library of mp3wave.dll" VERBATIM)
endif()
