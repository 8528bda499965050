// The media information query: bit rate, playing time and the first codec's
// name and description of a source, read through a MediaReader of its own.
#pragma once

#include "common/file_path.h"
#include "platform.h"

namespace mp3wave {

struct MediaInfo {
    DWORD bitrate;         // "Bitrate"; 0 when the source lacks it
    QWORD durationMs;      // "Duration" (100-ns units) / 10000; 0 when absent
    char codecName[1024];  // ANSI, zero byte, then '0' (0x30) to the end
    char sourcePath[260];  // set by the caller
    char codecDescription[1024];
};

// Results of GetMediaInfo: its own numbers, not status numbers
// (docs/compatibility.md).
constexpr LONG kMediaInfoSuccess = 0;
constexpr LONG kMediaInfoFailure = 7;

// Fills info from info->sourcePath. After a failure, bitrate and durationMs
// hold what the steps before it stored. A codec text longer than 1023
// characters is cut to its first 1023.
LONG GetMediaInfo(MediaInfo* info);
// The same, from `source` in place of info->sourcePath, which it leaves alone:
// a path of any length, UTF-16 too.
LONG GetMediaInfo(MediaInfo* info, const FilePath& source);

}  // namespace mp3wave
