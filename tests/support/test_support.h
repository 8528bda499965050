// Helpers shared by the tests: temporary folders, whole-file I/O, fixture and
// conformance paths, a RIFF/WAVE reader and a reference decode with libmpg123.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/riff_reader.h"

struct mpg123_handle_struct;

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
// A file of `size` bytes holding `head` at its start and no allocated blocks
// after it (a sparse file costs no disk); false when it cannot be made.
bool WriteSparseFile(const std::string& path, std::int64_t size, const Bytes& head = {});
std::int64_t FileSize(const std::string& path);  // -1 when absent

// tests/data/NAME
std::string DataPath(const std::string& name);
// The conformance folder; MP3WAVE_CONFORMANCE_DIR in the environment overrides
// the configured one. Empty when the folder does not exist.
std::string ConformanceDir();
// True where the conformance streams must be present (CI sets CI=true).
bool ConformanceRequired();

// A libmpg123 handle with the synthesis the engines must decode with, named
// here on its own: "x86-64" where libmpg123 supports it, else "SSE", else the
// default (ReferenceSynthesis() is then null). Throws where none can be made.
const char* ReferenceSynthesis();
mpg123_handle_struct* NewReferenceHandle();

// 16-bit interleaved PCM decoded by libmpg123 from a whole file, with its
// default settings (gapless on) and the reference synthesis: the reference the
// engines must match.
struct Pcm {
    long rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
};
Pcm DecodeReference(const std::string& path);

std::vector<std::int16_t> AsSamples(const Bytes& bytes);

}  // namespace testing_support
