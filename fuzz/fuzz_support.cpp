// Scratch folder, file helpers and the WAVE check of the fuzz targets.
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fuzzing {
namespace {

std::string MakeScratchDir() {
    struct stat st {};
    const char* chosen = std::getenv("MP3WAVE_FUZZ_SCRATCH");
    std::string base = (chosen != nullptr && *chosen != '\0')                   ? chosen
                       : (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ? "/dev/shm"
                                                                               : "";
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    }
    std::string pattern = base + "/mp3wave-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return buffer.data();
}

void RemoveScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchDir(), ignored);
}

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

const std::string& ScratchDir() {
    static const std::string dir = [] {
        std::string made = MakeScratchDir();
        return made;
    }();
    static const bool cleanup = (std::atexit(RemoveScratchDir), true);
    (void)cleanup;
    return dir;
}

std::string ScratchFile(const std::string& name) { return ScratchDir() + "/" + name; }

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void Remove(const std::string& path) { ::unlink(path.c_str()); }

WorkingFolder::WorkingFolder(const std::string& path) : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (previous_ < 0 || ::chdir(path.c_str()) != 0) Fail("entering the scratch folder", __FILE__, __LINE__);
}

WorkingFolder::~WorkingFolder() {
    if (::fchdir(previous_) != 0) Fail("leaving the scratch folder", __FILE__, __LINE__);
    ::close(previous_);
}

void Fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

bool IsCompleteWave(const std::string& path, bool withFact) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    if (Le32(bytes.data() + 4) != bytes.size() - 8) return false;
    std::vector<std::string> ids;
    std::uint16_t blockAlign = 0;
    std::size_t at = 12;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8) return false;
        const std::string id(reinterpret_cast<const char*>(bytes.data() + at), 4);
        const std::uint32_t size = Le32(bytes.data() + at + 4);
        const std::size_t body = at + 8;
        if (bytes.size() - body < size) return false;
        if (id == "fmt ") {
            if (size < 16 || Le16(bytes.data() + body) != 1) return false;
            blockAlign = Le16(bytes.data() + body + 12);
        } else if (id == "fact") {
            if (size != 4 || Le32(bytes.data() + body) != 0) return false;
        } else if (id == "data") {
            if (blockAlign == 0 || size % blockAlign != 0) return false;
        }
        ids.push_back(id);
        at = body + size + (size & 1);
    }
    if (at != bytes.size()) return false;
    const std::vector<std::string> expected =
        withFact ? std::vector<std::string>{"fmt ", "fact", "data"} : std::vector<std::string>{"fmt ", "data"};
    return ids == expected;
}

}  // namespace fuzzing
