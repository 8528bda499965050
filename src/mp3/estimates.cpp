// Playing-time and bit-rate estimates of an MP3 file from its first frame
// header, without decoding any audio.
#include "mp3/estimates.h"

#include <optional>

#include "common/unique_handle.h"
#include "mp3/frame_locator.h"
#include "platform.h"

namespace mp3wave {
namespace {

// kbit/s; row = version row × 3 + layer index (MPEG-1 Layer I, II, III, then
// MPEG-2/2.5 Layer I, II, III), column = bit-rate index.
constexpr std::uint32_t kBitRates[6][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

// Hz; row = MPEG-1, MPEG-2, MPEG-2.5, column = sampling-rate index 0 to 2.
constexpr std::uint32_t kSampleRates[3][3] = {
    {44100, 48000, 32000},
    {22050, 24000, 16000},
    {11025, 12000, 8000},
};

constexpr DWORD kOpenForScan = MMIO_ALLOCBUF | MMIO_DENYWRITE | MMIO_READ;

struct ScanHit {
    DWORD position;
    FrameHeaderInfo info;
};

// The file opened for the scan, with its size; size < 0 when it is too large
// for 32-bit offsets.
struct ScanFile {
    UniqueMmio file;
    LONG size = -1;
};

ScanFile OpenForScan(const char* path) {
    ScanFile scan;
    if (path == nullptr) return scan;
    scan.file.reset(mmioOpenA(const_cast<LPSTR>(path), nullptr, kOpenForScan));
    if (!scan.file) return scan;
    mmioSeek(scan.file.get(), 0, SEEK_SET);
    scan.size = mmioSeek(scan.file.get(), 0, SEEK_END);
    return scan;
}

// The first accepted header at a position p with start <= p < size - 4; a
// header in the last four bytes is never probed. Each byte is read once and
// shifted into the header value of the next position.
std::optional<ScanHit> ScanForHeader(HMMIO file, DWORD start, DWORD size) {
    if (size < 4 || start >= size - 4) return std::nullopt;
    const DWORD end = size - 4;
    const LONG first = static_cast<LONG>(start);
    if (mmioSeek(file, first, SEEK_SET) != first) return std::nullopt;
    BYTE lead[3] = {};
    if (mmioRead(file, reinterpret_cast<HPSTR>(lead), 3) != 3) return std::nullopt;
    std::uint32_t header = (std::uint32_t{lead[0]} << 16) | (std::uint32_t{lead[1]} << 8) | lead[2];
    FrameHeaderInfo info{};
    for (DWORD p = start; p < end; ++p) {
        BYTE next = 0;
        if (mmioRead(file, reinterpret_cast<HPSTR>(&next), 1) != 1) return std::nullopt;
        header = (header << 8) | next;
        if (DecodeFrameHeader(header, &info)) return ScanHit{p, info};
    }
    return std::nullopt;
}

}  // namespace

bool DecodeFrameHeader(std::uint32_t header, FrameHeaderInfo* info) {
    if ((header & 0xFFE00000u) != 0xFFE00000u) return false;
    const std::uint32_t versionId = (header >> 19) & 0x3;
    const std::uint32_t layer = (header >> 17) & 0x3;
    const std::uint32_t bitRateIndex = (header >> 12) & 0xF;
    const std::uint32_t sampleRateIndex = (header >> 10) & 0x3;
    const std::uint32_t padding = (header >> 9) & 0x1;
    if (sampleRateIndex == 3 || bitRateIndex == 0 || bitRateIndex == 15 || layer == 0) return false;

    std::uint32_t versionRow;
    std::uint32_t rateRow;
    switch (versionId) {
        case 3: versionRow = 0; rateRow = 0; break;
        case 2: versionRow = 1; rateRow = 1; break;
        case 0: versionRow = 1; rateRow = 2; break;
        default: return false;
    }
    const std::uint32_t layerIndex = 3 - layer;  // Layer I, II, III: 0, 1, 2
    const std::uint32_t kbps = kBitRates[versionRow * 3 + layerIndex][bitRateIndex];
    const std::uint32_t rate = kSampleRates[rateRow][sampleRateIndex];
    info->kbps = kbps;
    info->sampleRate = rate;
    // 144000 for Layers II and III of every version.
    info->frameLength = layerIndex == 0 ? (12000 * kbps / rate + padding) * 4 : 144000 * kbps / rate + padding;
    return true;
}

std::uint32_t GetLengthOfMp3File(const char* path) {
    ScanFile scan = OpenForScan(path);
    if (!scan.file || scan.size < 4) return 0;
    const DWORD size = static_cast<DWORD>(scan.size);
    const DWORD tag = GetId3TagLength(scan.file.get());
    if (tag >= size - 4) return 0;
    const auto hit = ScanForHeader(scan.file.get(), tag, size);
    if (!hit) return 0;
    // Frames of the first header's length plus 4, as if every frame were like it.
    const std::uint64_t frames = (size - hit->position) / (hit->info.frameLength + 4);
    return static_cast<std::uint32_t>(frames * hit->info.frameLength * 8 / hit->info.kbps);
}

std::uint32_t GetBitRateOfMp3File(const char* path) {
    ScanFile scan = OpenForScan(path);
    if (!scan.file || scan.size < 4) return 0;
    // The scan starts behind the ID3v2 tag: tag bytes such as a UTF-16 byte
    // order mark (FF FE) pass the header test.
    const DWORD size = static_cast<DWORD>(scan.size);
    const DWORD tag = GetId3TagLength(scan.file.get());
    const auto hit = ScanForHeader(scan.file.get(), tag, size);
    return hit ? hit->info.kbps : 0;
}

}  // namespace mp3wave
