// Playing-time and bit-rate estimates of an MP3 file from its first frame
// header, without decoding any audio.
#include "mp3/estimates.h"

#include <optional>

#include "common/unique_handle.h"
#include "mp3/frame_locator.h"
#include "mpeg/frame_header.h"
#include "platform.h"

namespace mp3wave {
namespace {

constexpr DWORD kOpenForScan = MMIO_ALLOCBUF | MMIO_DENYWRITE | MMIO_READ;
// The estimated length divides the bytes into frames of the first header's
// length plus this many bytes (docs/compatibility.md).
constexpr DWORD kFrameLengthAllowance = 4;
// Samples per frame / 8 * 1000 for Layers II and III of every version, MPEG-2
// and 2.5 Layer III included (docs/compatibility.md).
constexpr std::uint32_t kFrameLengthFactor = 144000;

// The file opened for the scan, with its size; size < 0 when it is too large
// for 32-bit offsets.
struct ScanFile {
    UniqueMmio file;
    LONG size = -1;
};

ScanFile OpenForScan(const FilePath& path) {
    ScanFile scan;
    if (path.IsNone()) return scan;
    scan.file.reset(MmioOpenAt(path, kOpenForScan));
    if (!scan.file) return scan;
    mmioSeek(scan.file.get(), 0, SEEK_SET);
    scan.size = mmioSeek(scan.file.get(), 0, SEEK_END);
    return scan;
}

// The estimates' frame length: mpeg::FrameLength, but with every Layer II and
// III frame taken as one of 1152 samples (docs/compatibility.md).
std::uint32_t EstimatedFrameLength(const mpeg::FrameHeader& header) {
    if (header.layer == 1) return mpeg::FrameLength(header);
    return kFrameLengthFactor * header.kbps / header.sampleRate + header.padding;
}

bool AcceptedByEstimates(const BYTE header[4]) {
    FrameHeaderInfo info{};
    return DecodeFrameHeader(header, &info);
}

struct ScanHit {
    DWORD position;
    FrameHeaderInfo info;
};

// The first confirmed header behind the ID3v2 tags, at a position p < size - 4
// (a header in the last four bytes is never probed: docs/compatibility.md).
std::optional<ScanHit> ScanForHeader(const ScanFile& scan) {
    if (!scan.file || scan.size < 5) return std::nullopt;
    const DWORD size = static_cast<DWORD>(scan.size);
    const DWORD start = GetId3TagChainLength(scan.file.get(), size);
    if (start >= size - 4) return std::nullopt;
    const auto hit = FindFrameHeader(scan.file.get(), start, size - 5, size, AcceptedByEstimates);
    if (!hit) return std::nullopt;
    ScanHit result{hit->position, {}};
    DecodeFrameHeader(hit->header, &result.info);
    return result;
}

}  // namespace

bool DecodeFrameHeader(const std::uint8_t header[4], FrameHeaderInfo* info) {
    mpeg::FrameHeader fields;
    if (!IsFrameSync(header) || !mpeg::ReadFrameHeader(header, &fields) || fields.kbps == 0 || fields.sampleRate == 0)
        return false;
    info->kbps = fields.kbps;
    info->sampleRate = fields.sampleRate;
    info->frameLength = EstimatedFrameLength(fields);
    return true;
}

std::uint32_t GetLengthOfMp3File(const FilePath& path) {
    const ScanFile scan = OpenForScan(path);
    const auto hit = ScanForHeader(scan);
    if (!hit) return 0;
    // Frames of the first header's length plus the allowance, as if every
    // frame were like it.
    const std::uint64_t frames = (DWORD(scan.size) - hit->position) / (hit->info.frameLength + kFrameLengthAllowance);
    return static_cast<std::uint32_t>(frames * hit->info.frameLength * 8 / hit->info.kbps);
}

std::uint32_t GetBitRateOfMp3File(const FilePath& path) {
    // The scan starts behind the ID3v2 tags: tag bytes such as a UTF-16 byte
    // order mark (FF FE) pass the header test.
    const auto hit = ScanForHeader(OpenForScan(path));
    return hit ? hit->info.kbps : 0;
}

}  // namespace mp3wave
