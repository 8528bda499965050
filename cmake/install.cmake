# Install rules: the shared library with its SONAME links, the public header,
# the command and its manual page, a CMake package (find_package(mp3wave) ->
# mp3wave::mp3wave) with a version file, and a pkg-config file.
include(CMakePackageConfigHelpers)

set(MP3WAVE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/mp3wave)

install(TARGETS mp3wave EXPORT mp3wave-targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET mp3wave_cli)
  install(TARGETS mp3wave_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/cli/mp3wave.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/examples/host.c DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

install(EXPORT mp3wave-targets NAMESPACE mp3wave:: DESTINATION ${MP3WAVE_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/mp3wave-config.cmake.in
  ${PROJECT_BINARY_DIR}/mp3wave-config.cmake INSTALL_DESTINATION ${MP3WAVE_CMAKE_DIR})
# The SONAME carries the major version, so any release of the same major
# version satisfies a request.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/mp3wave-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/mp3wave-config.cmake ${PROJECT_BINARY_DIR}/mp3wave-config-version.cmake
  DESTINATION ${MP3WAVE_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so that the tree
# can be installed under any --prefix or DESTDIR.
set(MP3WAVE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${MP3WAVE_PC_DIR}")
  set(MP3WAVE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH MP3WAVE_PC_UP /prefix/${MP3WAVE_PC_DIR} /prefix)
  string(REGEX REPLACE "/$" "" MP3WAVE_PC_UP "${MP3WAVE_PC_UP}")
  set(MP3WAVE_PC_PREFIX "\${pcfiledir}/${MP3WAVE_PC_UP}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(MP3WAVE_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(MP3WAVE_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/mp3wave.pc.in ${PROJECT_BINARY_DIR}/mp3wave.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mp3wave.pc DESTINATION ${MP3WAVE_PC_DIR})
