// The command's own look at the first frames of an MP3 file: sample rate,
// channels and whether the bit rate varies.
#include "stream_facts.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace mp3wave_cli {
namespace {

struct Header {
    unsigned version;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    unsigned layer;    // 1, 2 or 3
    unsigned bitRate;  // kbit/s
    unsigned sampleRate;
    unsigned channels;
    std::size_t frameLength;
};

// Decodes the four bytes at p; false for anything that is no usable header
// (free format and reserved values included).
bool DecodeHeader(const unsigned char* p, Header& header) {
    static const unsigned kBitRates[2][3][16] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
    static const unsigned kRates[3] = {44100, 48000, 32000};
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    unsigned version = (p[1] >> 3) & 3, layerBits = (p[1] >> 1) & 3;
    unsigned bitRateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    if (version == 1 || layerBits == 0 || rateIndex == 3) return false;
    header.version = version;
    header.layer = 4 - layerBits;
    header.bitRate = kBitRates[version == 3 ? 0 : 1][header.layer - 1][bitRateIndex];
    if (header.bitRate == 0) return false;
    header.sampleRate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    header.channels = (p[3] >> 6) == 3 ? 1 : 2;
    unsigned long bits = header.bitRate * 1000ul;
    if (header.layer == 1)
        header.frameLength = (12 * bits / header.sampleRate + padding) * 4;
    else if (header.layer == 3 && version != 3)
        header.frameLength = 72 * bits / header.sampleRate + padding;
    else
        header.frameLength = 144 * bits / header.sampleRate + padding;
    return true;
}

bool SameStream(const Header& a, const Header& b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

}  // namespace

StreamFacts ReadStreamFacts(const std::string& path) {
    StreamFacts facts;
    std::ifstream file(path, std::ios::binary);
    if (!file) return facts;
    // Chained ID3v2 tags: "ID3", version, flags, a 28-bit size; a footer adds 10.
    std::uint64_t start = 0;
    for (;;) {
        unsigned char tag[10];
        file.seekg(static_cast<std::streamoff>(start));
        if (!file.read(reinterpret_cast<char*>(tag), sizeof tag) || std::memcmp(tag, "ID3", 3) != 0) break;
        if ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) break;
        std::uint64_t size = (tag[6] << 21) | (tag[7] << 14) | (tag[8] << 7) | tag[9];
        start += 10 + size + ((tag[5] & 0x10) ? 10 : 0);
    }
    file.clear();
    file.seekg(static_cast<std::streamoff>(start));
    std::vector<unsigned char> bytes(256 * 1024);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));

    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        Header first, next;
        if (!DecodeHeader(&bytes[i], first)) continue;
        std::size_t at = i + first.frameLength;
        if (at + 4 > bytes.size() || !DecodeHeader(&bytes[at], next) || !SameStream(first, next)) continue;
        facts.found = true;
        facts.sampleRate = first.sampleRate;
        facts.channels = first.channels;
        // A Xing or VBRI tag in the first frame, or a change of bit rate in
        // the frames that follow it in the bytes read.
        const std::string frame(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                bytes.begin() + static_cast<std::ptrdiff_t>(at));
        facts.variableBitRate = frame.find("Xing") != std::string::npos || frame.find("VBRI") != std::string::npos;
        Header header = next;
        for (int frames = 0; frames < 64 && !facts.variableBitRate; ++frames) {
            if (header.bitRate != next.bitRate) facts.variableBitRate = true;
            at += header.frameLength;
            if (at + 4 > bytes.size() || !DecodeHeader(&bytes[at], header) || !SameStream(first, header)) break;
        }
        return facts;
    }
    return facts;
}

}  // namespace mp3wave_cli
