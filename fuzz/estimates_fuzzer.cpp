// Bytes as an MP3 file through the playing-time and bit-rate estimates, the
// first-frame search and the feasibility probe: none may crash, hang or keep a
// platform object, and the probe may say yes only where the search found a
// Layer-3 source format.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mp3/frame_locator.h"
#include "mp3wave.h"
#include "platform.h"
#include "winapi/live_objects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzzing::ScratchFile("input.mp3");
    fuzzing::WriteFile(path, data, size);
    const std::int64_t live = winapi::LiveCountAll();

    const std::uint32_t length = GetLengthOfMp3File(path.c_str());
    const std::uint32_t kbps = GetBitRateOfMp3File(path.c_str());
    // Both come from the same first header: a playing time needs a bit rate.
    if (length != 0) FUZZ_CHECK(kbps != 0);
    FUZZ_CHECK(kbps <= 448);

    HMMIO file = mmioOpenA(const_cast<LPSTR>(path.c_str()), nullptr, MMIO_ALLOCBUF | MMIO_DENYWRITE | MMIO_READ);
    FUZZ_CHECK(file != nullptr);
    const mp3wave::FrameSearchResult search = mp3wave::FindFirstFrameHeader(file, path.c_str());
    mmioClose(file, 0);
    if (size == 0) FUZZ_CHECK(search.outcome == mp3wave::FrameSearchOutcome::InputUnusable);
    if (search.outcome == mp3wave::FrameSearchOutcome::Found) {
        const WAVEFORMATEX& wfx = search.format.wfx;
        FUZZ_CHECK(wfx.wFormatTag == WAVE_FORMAT_MPEGLAYER3);
        FUZZ_CHECK(wfx.nChannels == 1 || wfx.nChannels == 2);
        FUZZ_CHECK(wfx.cbSize == MPEGLAYER3_WFX_EXTRA_BYTES);
    }

    const std::int32_t possible = IsConversionPossible(path.c_str());
    FUZZ_CHECK(possible == 0 || possible == 1);
    if (possible == 1) FUZZ_CHECK(search.outcome == mp3wave::FrameSearchOutcome::Found);

    FUZZ_CHECK(winapi::LiveCountAll() == live);
    return 0;
}
