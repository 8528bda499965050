// Playing-time and bit-rate estimates of an MP3 file from its first frame
// header, without decoding any audio.
#include "mp3/estimates.h"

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
// header in the last four bytes is never probed.
std::optional<ScanHit> ScanForHeader(HMMIO file, DWORD start, DWORD size) {
    if (size < 4) return std::nullopt;
    const DWORD end = size - 4;
    for (DWORD p = start; p < end; ++p) {
        const LONG position = static_cast<LONG>(p);
        if (mmioSeek(file, position, SEEK_SET) != position) return std::nullopt;
        BYTE bytes[4] = {};
        mmioRead(file, reinterpret_cast<HPSTR>(bytes), 4);
        const std::uint32_t header = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                                     (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
        if (auto info = DecodeFrameHeader(header)) return ScanHit{p, *info};
    }
    return std::nullopt;
}

}  // namespace

std::optional<FrameHeaderInfo> DecodeFrameHeader(std::uint32_t header) {
    if ((header & 0xFFE00000u) != 0xFFE00000u) return std::nullopt;
    const std::uint32_t versionId = (header >> 19) & 0x3;
    const std::uint32_t layer = (header >> 17) & 0x3;
    const std::uint32_t bitRateIndex = (header >> 12) & 0xF;
    const std::uint32_t sampleRateIndex = (header >> 10) & 0x3;
    const std::uint32_t padding = (header >> 9) & 0x1;
    if (sampleRateIndex == 3 || bitRateIndex == 0 || bitRateIndex == 15 || layer == 0) return std::nullopt;

    std::uint32_t versionRow;
    std::uint32_t rateRow;
    switch (versionId) {
        case 3: versionRow = 0; rateRow = 0; break;
        case 2: versionRow = 1; rateRow = 1; break;
        case 0: versionRow = 1; rateRow = 2; break;
        default: return std::nullopt;
    }
    const std::uint32_t layerIndex = 3 - layer;  // Layer I, II, III: 0, 1, 2
    FrameHeaderInfo info{};
    info.kbps = kBitRates[versionRow * 3 + layerIndex][bitRateIndex];
    info.sampleRate = kSampleRates[rateRow][sampleRateIndex];
    // 144000 for Layers II and III of every version.
    info.frameLength = layerIndex == 0 ? (12000 * info.kbps / info.sampleRate + padding) * 4
                                       : 144000 * info.kbps / info.sampleRate + padding;
    return info;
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
