// The RIFF/WAVE reader of the tests and the fuzz targets: splits a file into
// its chunks and says why it is not a well-formed RIFF file. Header-only, so
// that the fuzz targets, which build without the test support, share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

inline std::uint16_t ReadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t ReadLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

struct WaveChunk {
    std::string id;
    std::uint32_t size = 0;
    std::size_t offset = 0;  // of the body
    std::vector<std::uint8_t> body;
};

struct WaveFile {
    bool valid = false;  // "RIFF" .. "WAVE", chunks that tile the file exactly (pad bytes included)
    std::string error;   // why not valid
    std::uint32_t riffSize = 0;
    std::vector<WaveChunk> chunks;

    const WaveChunk* Find(const std::string& id) const {
        for (const WaveChunk& c : chunks)
            if (c.id == id) return &c;
        return nullptr;
    }
};

inline WaveFile ParseWave(const std::vector<std::uint8_t>& file) {
    WaveFile wave;
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        wave.error = "no RIFF WAVE header";
        return wave;
    }
    wave.riffSize = ReadLe32(file.data() + 4);
    if (static_cast<std::uint64_t>(wave.riffSize) + 8 != file.size()) {
        wave.error = "RIFF size " + std::to_string(wave.riffSize) + " does not match file length " +
                     std::to_string(file.size());
        return wave;
    }
    std::size_t at = 12;
    while (at < file.size()) {
        if (file.size() - at < 8) {
            wave.error = "truncated chunk header";
            return wave;
        }
        WaveChunk chunk;
        chunk.id.assign(reinterpret_cast<const char*>(file.data() + at), 4);
        chunk.size = ReadLe32(file.data() + at + 4);
        chunk.offset = at + 8;
        if (chunk.size > file.size() - chunk.offset) {
            wave.error = "chunk " + chunk.id + " runs past the end";
            return wave;
        }
        chunk.body.assign(file.begin() + static_cast<std::ptrdiff_t>(chunk.offset),
                          file.begin() + static_cast<std::ptrdiff_t>(chunk.offset + chunk.size));
        at = chunk.offset + chunk.size + (chunk.size & 1u);
        wave.chunks.push_back(std::move(chunk));
    }
    if (at != file.size()) {
        wave.error = "pad byte missing at the end";
        return wave;
    }
    wave.valid = true;
    return wave;
}

}  // namespace testing_support
