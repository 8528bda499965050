# Installs the build into a fresh prefix and builds a C program against the
# installed package twice: with find_package(mp3wave) and with pkg-config.
# Run with cmake -P; the variables come from tests/cli/CMakeLists.txt.
cmake_minimum_required(VERSION 3.25)

function(run)
  cmake_parse_arguments(RUN "" "OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${RUN_COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${RUN_COMMAND}")
    message(FATAL_ERROR "failed (${rc}): ${line}\n${out}\n${err}")
  endif()
  if(RUN_OUTPUT)
    set(${RUN_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(expect condition what)
  if(NOT ${condition})
    message(FATAL_ERROR "${what}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What the install holds.
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
set(lib ${prefix}/${LIBDIR})
foreach(file include/mp3wave.h bin/mp3wave ${LIBDIR}/libmp3wave.so.${VERSION}
        ${LIBDIR}/cmake/mp3wave/mp3wave-config.cmake ${LIBDIR}/cmake/mp3wave/mp3wave-config-version.cmake
        ${LIBDIR}/pkgconfig/mp3wave.pc share/man/man1/mp3wave.1)
  expect("EXISTS;${prefix}/${file}" "not installed: ${file}")
endforeach()
file(READ_SYMLINK ${lib}/libmp3wave.so link)
expect("link;STREQUAL;libmp3wave.so.${major}" "libmp3wave.so -> ${link}")
file(READ_SYMLINK ${lib}/libmp3wave.so.${major} link)
expect("link;STREQUAL;libmp3wave.so.${VERSION}" "libmp3wave.so.${major} -> ${link}")

# The installed command finds the installed library by itself.
run(COMMAND ${prefix}/bin/mp3wave --version OUTPUT out)
expect("out;STREQUAL;mp3wave ${VERSION}\n" "installed command: ${out}")

set(flags -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")

# CMake: the package, with its version file.
run(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DREQUIRED_VERSION=${VERSION} ${flags})
run(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(COMMAND ${WORK_DIR}/cmake-build/consumer OUTPUT out)
expect("out;MATCHES;^consumer: decoder" "CMake consumer: ${out}")
math(EXPR next "${major} + 1")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-next -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DREQUIRED_VERSION=${next}.0 ${flags}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "find_package(mp3wave ${next}.0) accepted version ${VERSION}")
endif()

# pkg-config.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(pc_env ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${lib}/pkgconfig)
run(COMMAND ${pc_env} ${PKG_CONFIG} --modversion mp3wave OUTPUT out)
expect("out;STREQUAL;${VERSION}\n" "pkg-config --modversion: ${out}")
run(COMMAND ${pc_env} ${PKG_CONFIG} --cflags mp3wave OUTPUT cflags)
run(COMMAND ${pc_env} ${PKG_CONFIG} --libs mp3wave OUTPUT libs)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
run(COMMAND ${C_COMPILER} ${c_flags} ${cflags} ${CONSUMER_DIR}/consumer.c -o ${WORK_DIR}/pc-consumer
    ${linker_flags} ${libs})
run(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib} ${WORK_DIR}/pc-consumer OUTPUT out)
expect("out;MATCHES;^consumer: decoder" "pkg-config consumer: ${out}")

file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "installed package: CMake and pkg-config builds ran")
