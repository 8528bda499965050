// MPEG audio frame headers and the start of Layer III side information.
#include "frame_chain.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace mp3wave::mpeg {
namespace {

// kbit/s by [lsf][layer - 1][index].
constexpr int kBitrates[2][3][15] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                                     {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
constexpr long kRates[3] = {44100, 48000, 32000};

}  // namespace

bool ParseFrame(const std::uint8_t* p, std::size_t available, FrameInfo* f) {
    if (available < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int version = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || (p[3] & 3) == 2)
        return false;
    const bool lsf = version != 3;
    const bool crc = (p[1] & 1) == 0;
    const int padding = (p[2] >> 1) & 1;
    f->version = version;
    f->layer = 4 - layerBits;
    f->rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    f->channels = (p[3] >> 6) == 3 ? 1 : 2;
    const long bitrate = kBitrates[lsf ? 1 : 0][f->layer - 1][bitrateIndex] * 1000L;
    f->samples = SamplesPerFrame(f->layer, lsf);
    if (f->layer == 1)
        f->size = static_cast<std::size_t>((12 * bitrate / f->rate + padding) * 4);
    else
        f->size = static_cast<std::size_t>(f->samples / 8 * bitrate / f->rate + padding);
    f->mainBytes = 0;
    f->backstep = 0;
    if (f->layer == 3) {
        const std::size_t side = SideInformationBytes(lsf, f->channels);
        const std::size_t at = 4 + (crc ? 2 : 0);
        if (f->size < at + side) return false;
        f->mainBytes = f->size - at - side;
        if (available < at + 2) return false;
        f->backstep = lsf ? p[at] : (unsigned{p[at]} << 1) | (p[at + 1] >> 7);
    }
    return true;
}

bool CodesAudio(const std::uint8_t* p, const FrameInfo& f) {
    if (f.layer != 3) return true;
    const bool lsf = f.version != 3;
    const std::uint8_t* side = p + ((p[1] & 1) == 0 ? 6 : 4);
    const auto bits = [side](std::size_t at, int count) {
        unsigned value = 0;
        for (int i = 0; i < count; ++i, ++at) value = (value << 1) | ((side[at / 8] >> (7 - at % 8)) & 1u);
        return value;
    };
    // main_data_begin, private bits and (MPEG-1) scfsi, then per granule and
    // channel part2_3_length first in a record of 59 (MPEG-1) or 63 bits.
    const std::size_t head = lsf ? 8 + (f.channels == 1 ? 1 : 2) : 9 + (f.channels == 1 ? 5 : 3) + 4 * f.channels;
    const std::size_t record = lsf ? 63 : 59;
    const int granules = lsf ? 1 : 2;
    for (std::size_t i = 0; i < static_cast<std::size_t>(granules * f.channels); ++i)
        if (bits(head + i * record, 12) != 0) return true;
    return false;
}

std::uint64_t Id3v2TagLength(const std::uint8_t head[kId3v2HeaderBytes]) {
    if (std::memcmp(head, "ID3", 3) != 0 || ((head[6] | head[7] | head[8] | head[9]) & 0x80) != 0) return 0;
    const std::uint64_t body = (std::uint64_t{head[6]} << 21) | (std::uint64_t{head[7]} << 14) |
                               (std::uint64_t{head[8]} << 7) | head[9];
    return kId3v2HeaderBytes + body + ((head[5] & 0x10) != 0 ? 10 : 0);
}

TagFrame ReadTagFrame(const std::uint8_t* p, std::size_t available, const FrameInfo& f) {
    const std::size_t bound = std::min(available, f.size);
    const auto be32 = [](const std::uint8_t* b) {
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    };
    TagFrame tag;
    const std::size_t side = SideInformationBytes(f.version != 3, f.channels);
    for (std::size_t at : {4 + side, 6 + side}) {
        if (at + 4 > bound) continue;
        if (std::memcmp(p + at, "Xing", 4) != 0 && std::memcmp(p + at, "Info", 4) != 0) continue;
        tag.xing = true;
        // The count is read from the first mark whose fields the frame holds.
        if (at + 12 <= bound) {
            tag.frames = (be32(p + at + 4) & 1u) != 0 ? std::int64_t{be32(p + at + 8)} : -1;
            break;
        }
    }
    tag.vbri = bound >= 40 && std::memcmp(p + 36, "VBRI", 4) == 0;
    return tag;
}

}  // namespace mp3wave::mpeg
