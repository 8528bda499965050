// The command's own look at the first frames of an MP3 file: sample rate,
// channels and whether the bit rate varies, read with the library's MPEG
// reading.
#include "stream_facts.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "mpeg/frame_header.h"
#include "mpeg/id3v2.h"
#include "mpeg/length_tag.h"

namespace mp3wave_cli {
namespace {

namespace mpeg = mp3wave::mpeg;
using mpeg::FrameHeader;

// The header at p with its frame length; false for anything that is no usable
// header (no sync, free format and reserved values included).
bool DecodeHeader(const unsigned char* p, FrameHeader& header, std::size_t& frameLength) {
    if (!mpeg::IsFrameSync(p) || !mpeg::ReadFrameHeader(p, &header) || header.kbps == 0 || header.sampleRate == 0)
        return false;
    frameLength = mpeg::FrameLength(header);
    return true;
}

}  // namespace

StreamFacts ReadStreamFacts(const std::string& path) {
    StreamFacts facts;
    std::ifstream file(path, std::ios::binary);
    if (!file) return facts;
    // Chained ID3v2 tags; one whose size is not 7 bits a byte ends the chain.
    const std::uint64_t start = mpeg::Id3v2ChainEnd([&file](std::uint64_t offset, std::uint8_t* head) {
        file.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(file.read(reinterpret_cast<char*>(head), mpeg::kId3v2HeaderBytes));
    });
    file.clear();
    file.seekg(static_cast<std::streamoff>(start));
    std::vector<unsigned char> bytes(256 * 1024);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));

    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        FrameHeader first, next;
        std::size_t firstLength = 0, nextLength = 0;
        if (!DecodeHeader(&bytes[i], first, firstLength)) continue;
        std::size_t at = i + firstLength;
        if (at + 4 > bytes.size() || !DecodeHeader(&bytes[at], next, nextLength) ||
            !mpeg::SameMpegStream(&bytes[i], &bytes[at]))
            continue;
        facts.found = true;
        facts.sampleRate = first.sampleRate;
        facts.channels = first.channels;
        // A Xing or VBRI tag in the first frame (an Info tag marks a constant
        // rate), or a change of bit rate in the frames that follow it in the
        // bytes read.
        const mpeg::LengthTagKind tag = mpeg::ReadLengthTag(&bytes[i], firstLength).kind;
        facts.variableBitRate = tag == mpeg::LengthTagKind::Xing || tag == mpeg::LengthTagKind::Vbri;
        FrameHeader header = next;
        std::size_t length = nextLength;
        for (int frames = 0; frames < 64 && !facts.variableBitRate; ++frames) {
            if (header.kbps != next.kbps) facts.variableBitRate = true;
            at += length;
            if (at + 4 > bytes.size() || !DecodeHeader(&bytes[at], header, length) ||
                !mpeg::SameMpegStream(&bytes[i], &bytes[at]))
                break;
        }
        return facts;
    }
    return facts;
}

mp3wave::StreamLength MeasureFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return {};
    const std::streamoff size = file.tellg();
    if (size <= 0) return {};
    return mp3wave::MeasureStream(static_cast<std::uint64_t>(size),
                                  [&file](std::uint64_t offset, std::uint8_t* bytes, std::size_t count) {
                                      file.clear();
                                      file.seekg(static_cast<std::streamoff>(offset));
                                      file.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
                                      return static_cast<std::size_t>(file.gcount());
                                  });
}

}  // namespace mp3wave_cli
