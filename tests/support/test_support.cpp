// Helpers shared by the tests.
#include "support/test_support.h"

#include <mpg123.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "mp3wave-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string& path, const std::string& text) { WriteBytes(path, Bytes(text.begin(), text.end())); }

bool WriteSparseFile(const std::string& path, std::int64_t size, const Bytes& head) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0) return false;
    const bool ok = (head.empty() || ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size())) &&
                    ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    return ok;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::int64_t FileSize(const std::string& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

std::string DataPath(const std::string& name) { return std::string(MP3WAVE_TEST_DATA_DIR) + "/" + name; }

std::string ConformanceDir() {
    const char* env = std::getenv("MP3WAVE_CONFORMANCE_DIR");
    std::string dir = env != nullptr && *env != '\0' ? env : MP3WAVE_CONFORMANCE_DIR;
    std::error_code ec;
    return fs::is_regular_file(fs::path(dir) / "manifest.tsv", ec) ? dir : std::string();
}

bool ConformanceRequired() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

static std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

const WaveChunk* WaveFile::Find(const std::string& id) const {
    for (const WaveChunk& c : chunks)
        if (c.id == id) return &c;
    return nullptr;
}

WaveFile ParseWave(const Bytes& file) {
    WaveFile wave;
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        wave.error = "no RIFF WAVE header";
        return wave;
    }
    wave.riffSize = Le32(file, 4);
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
        chunk.size = Le32(file, at + 4);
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

Pcm DecodeReference(const std::string& path) {
    Pcm pcm;
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (mh == nullptr) throw std::runtime_error("mpg123_new failed");
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh);
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(mh, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(mh, path.c_str()) != MPG123_OK) {
        mpg123_delete(mh);
        throw std::runtime_error("mpg123_open failed on " + path);
    }
    unsigned char buffer[65536];
    for (;;) {
        size_t done = 0;
        err = mpg123_read(mh, buffer, sizeof buffer, &done);
        if (err == MPG123_NEW_FORMAT && pcm.rate == 0) {
            int encoding = 0;
            mpg123_getformat(mh, &pcm.rate, &pcm.channels, &encoding);
        }
        const auto* s = reinterpret_cast<const std::int16_t*>(buffer);
        pcm.samples.insert(pcm.samples.end(), s, s + done / 2);
        if (err == MPG123_DONE || (err != MPG123_OK && err != MPG123_NEW_FORMAT)) break;
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    return pcm;
}

std::vector<std::int16_t> AsSamples(const Bytes& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

}  // namespace testing_support
