/*
 * linked_host.c: a host that links mp3wave.dll through its import library and
 * mp3wave.h, instead of GetProcAddress. Building it shows that the import
 * library resolves every function as the header declares it (on x86, the
 * __stdcall symbols), the UTF-16 twins too; running it makes one call of each
 * that needs no files.
 * Exits 0 when every answer is the expected one.
 */
#include <stdio.h>

#include "mp3wave.h"

static int failures;

static void Expect(unsigned long actual, unsigned long expected, const char* what) {
    if (actual != expected) {
        printf("FAIL %s: got %lu, expected %lu\n", what, actual, expected);
        ++failures;
    }
}

int main(void) {
    Expect(GetStatus(), 0, "GetStatus before any conversion");
    StopConversion();
    Expect(ConvertMP3FileIntoWave(NULL, "out.wav"), MP3WAVE_E_SOURCE, "ConvertMP3FileIntoWave without a source");
    Expect(ConvertMP3FileIntoWaveUsingWMA("", "out.wav"), MP3WAVE_E_SOURCE,
           "ConvertMP3FileIntoWaveUsingWMA with an empty source");
    Expect(GetLengthOfMp3File("missing.mp3"), 0, "GetLengthOfMp3File of a missing file");
    Expect(GetBitRateOfMp3File("missing.mp3"), 0, "GetBitRateOfMp3File of a missing file");
    Expect((unsigned long)IsConversionPossible("missing.mp3"), 0, "IsConversionPossible of a missing file");
    Expect((unsigned long)IsMP3CodecFound(), 1, "IsMP3CodecFound");
    Expect(ConvertMP3FileIntoWaveW(NULL, L"out.wav"), MP3WAVE_E_SOURCE, "ConvertMP3FileIntoWaveW without a source");
    Expect(ConvertMP3FileIntoWaveUsingWMAW(L"", L"out.wav"), MP3WAVE_E_SOURCE,
           "ConvertMP3FileIntoWaveUsingWMAW with an empty source");
    Expect(GetLengthOfMp3FileW(L"missing.mp3"), 0, "GetLengthOfMp3FileW of a missing file");
    Expect(GetBitRateOfMp3FileW(L"missing.mp3"), 0, "GetBitRateOfMp3FileW of a missing file");
    Expect((unsigned long)IsConversionPossibleW(L"missing.mp3"), 0, "IsConversionPossibleW of a missing file");
    printf("%s: %d failed check%s\n", failures == 0 ? "passed" : "FAILED", failures, failures == 1 ? "" : "s");
    return failures == 0 ? 0 : 1;
}
