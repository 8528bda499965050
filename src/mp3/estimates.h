// Playing-time and bit-rate estimates from the first frame header.
#pragma once

#include <cstdint>

#include "common/file_path.h"

namespace mp3wave {

// What the estimates read from one frame header.
struct FrameHeaderInfo {
    std::uint32_t kbps;         // bit rate, kbit/s, above 0
    std::uint32_t sampleRate;   // Hz
    std::uint32_t frameLength;  // bytes, above 0: EstimatedFrameLength
};

// The estimates' own header test over the four header bytes (in file order):
// mpeg::ReadFrameHeader's without free format, which also refuses a missing
// sync and the reserved sampling-rate index. True when accepted, with *info filled; *info is left
// alone otherwise.
bool DecodeFrameHeader(const std::uint8_t header[4], FrameHeaderInfo* info);

// Milliseconds of the file at `path` as if every frame were like the first one
// behind the ID3v2 tag; 0 when it cannot answer.
std::uint32_t GetLengthOfMp3File(const FilePath& path);

// Bit rate in kbit/s of the first frame header behind the ID3v2 tag; 0 when it
// cannot answer.
std::uint32_t GetBitRateOfMp3File(const FilePath& path);

}  // namespace mp3wave
