# Fails when the shipped library holds a symbol of the platform's or the
# decoder's test build: a test hook, a live-object or source-read count, a
# forced setting. The test builds' archives must hold each of them, so that the
# names looked for keep up with the hooks. Run with cmake -DNM=... -DLIBRARY=...
# -DTESTING=... -DDECODER_TESTING=... -P.
cmake_minimum_required(VERSION 3.25)
set(testing_names SetParallelDecodingForTesting SetDecoderFaultForTesting DecoderCallsForTesting
  SetSyncReaderFactory SourceReadStatistics ResetSourceReadStatistics NoteSourceRead LiveCount LiveCountAll
  NoteCreated NoteReleased ForcedDecoding)
set(testing_pattern "ForTesting|[Tt]esting|LiveCount|LiveKind|NoteCreated|NoteReleased|NoteSourceRead|SourceRead|ReaderFactory|ForcedDecoding")

function(symbols file out)
  execute_process(COMMAND ${NM} -C ${file} OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -C ${file} failed: ${error}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

symbols(${TESTING} platform_testing)
symbols(${DECODER_TESTING} decoder_testing)
set(testing "${platform_testing}${decoder_testing}")
foreach(name IN LISTS testing_names)
  if(NOT testing MATCHES "::${name}\\(")
    message(FATAL_ERROR "${TESTING} has no ${name}: bring the names looked for up to date")
  endif()
endforeach()

symbols(${LIBRARY} shipped)
string(REPLACE "\n" ";" lines "${shipped}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "${testing_pattern}")
    string(APPEND found "\n  ${line}")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "${LIBRARY} holds symbols of the platform's test build:${found}")
endif()
message(STATUS "${LIBRARY}: no symbol of the platform's test build")
