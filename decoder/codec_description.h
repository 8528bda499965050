// What a codec driver says of the codec, whichever codec manager it serves:
// its names, versions and format tags, and the fields of the wave format
// records it reads and writes (templates over a WAVEFORMATEX of any headers).
#pragma once

#include <cstdint>
#include <iterator>

#include "codec_stream.h"
#include "mpeg/frame_header.h"

namespace mp3wave::mpeg {

inline constexpr char kCodecShortName[] = "MPEG Audio Decoder";
inline constexpr char kCodecLongName[] = "MPEG Audio Decoder (Layers I, II and III)";
inline constexpr char kCodecLicensing[] = "Decoding by libmpg123 (LGPL 2.1).";
inline constexpr char kCodecFeatures[] =
    "MPEG-1, MPEG-2 and MPEG-2.5 audio, Layers I, II and III, to 16-bit PCM; gapless.";
// The codec manager version the driver was written for, and its own.
inline constexpr std::uint32_t kCodecManagerVersion = 0x04000000;
inline constexpr std::uint32_t kCodecDriverVersion = 0x01000000;

// A PCM format record without cbSize.
inline constexpr std::uint32_t kPcmFormatBytes = 16;
// An MPEG Layer-3 format record (MPEGLAYER3WAVEFORMAT).
inline constexpr std::uint32_t kMpegLayer3FormatBytes = 30;

// The format tags the driver offers, in its order: PCM, whose standard
// formats are every MPEG rate, mono then stereo, and MPEG Layer-3.
struct FormatTagDescription {
    std::uint16_t formatTag;
    std::uint32_t formatBytes;  // the largest format record of the tag
    std::uint32_t standardFormats;
    const char* name;
};
inline constexpr FormatTagDescription kCodecFormatTags[] = {
    {kFormatPcm, kPcmFormatBytes, 2 * static_cast<std::uint32_t>(std::size(kMpegRates)), "PCM"},
    {kFormatMpegLayer3, kMpegLayer3FormatBytes, 0, "MPEG Layer-3"},
};
inline constexpr std::uint32_t kCodecFormatTagCount = static_cast<std::uint32_t>(std::size(kCodecFormatTags));

template <typename WaveFormat>
AudioFormat AudioFormatOf(const WaveFormat& format) {
    AudioFormat fields;
    fields.formatTag = format.wFormatTag;
    fields.channels = format.nChannels;
    fields.samplesPerSecond = format.nSamplesPerSec;
    fields.averageBytesPerSecond = format.nAvgBytesPerSec;
    fields.blockAlign = format.nBlockAlign;
    fields.bitsPerSample = format.wBitsPerSample;
    return fields;
}

// Writes the PCM fields (16 bytes), and cbSize 0 where the record of `size`
// bytes has room for it.
template <typename WaveFormat>
void WritePcmFormat(const AudioFormat& fields, WaveFormat* format, std::uint32_t size) {
    format->wFormatTag = fields.formatTag;
    format->nChannels = fields.channels;
    format->nSamplesPerSec = fields.samplesPerSecond;
    format->wBitsPerSample = fields.bitsPerSample;
    format->nBlockAlign = fields.blockAlign;
    format->nAvgBytesPerSec = fields.averageBytesPerSecond;
    if (size >= sizeof(WaveFormat)) format->cbSize = 0;
}

}  // namespace mp3wave::mpeg
