// Shared by the fuzz targets: a private scratch folder for the files that a
// target makes from its input, a check that fails loudly, and a light RIFF/WAVE
// check for the outputs of the converters (over the tests' RIFF reader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// A folder of this process, created on first use and removed at a normal exit:
// under $MP3WAVE_FUZZ_SCRATCH when set, else under /dev/shm when it exists,
// else under the system temporary folder.
const std::string& ScratchDir();
// ScratchDir() + "/" + name
std::string ScratchFile(const std::string& name);

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size);
bool Exists(const std::string& path);
void Remove(const std::string& path);

// Makes `path` the working folder for its lifetime, then goes back.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& path);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    int previous_;
};

// Prints the failed condition and aborts, so that the fuzzer (or the replay
// test) reports the input.
[[noreturn]] void Fail(const char* condition, const char* file, int line);

// True when `path` is a complete RIFF/WAVE file: the RIFF size counts the rest
// of the file, the chunks tile it exactly (pad bytes included), "fmt " comes
// first and holds at least a PCM record, "fact" (when `withFact`) holds 4 zero
// bytes, and "data" is the last chunk with a length that is a whole number of
// PCM blocks.
bool IsCompleteWave(const std::string& path, bool withFact);

}  // namespace fuzzing

#define FUZZ_CHECK(condition) ((condition) ? static_cast<void>(0) : ::fuzzing::Fail(#condition, __FILE__, __LINE__))
