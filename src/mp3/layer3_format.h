// The Layer-3 source format that the codec manager is given for an MP3 file,
// built from the four bytes of one MPEG audio frame header.
#pragma once

#include "platform.h"

namespace mp3wave {

// Fills *format from the four header bytes (in file order; the sync is not
// tested), as mpeg::ReadFrameHeader reads them. True when the header is accepted;
// false when the version, layer or bit-rate index is reserved, free or
// forbidden, and *format then holds nothing usable. Layer I and II headers are accepted too,
// with the same Layer-3 constants and their own layer's bit rate.
bool BuildMp3WaveFormat(const BYTE header[4], MPEGLAYER3WAVEFORMAT* format);

}  // namespace mp3wave
