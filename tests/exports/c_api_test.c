/* Plain C host of the public header: every function is reachable through it
 * with the result widths that hosts rely on (the argument checks themselves
 * are exports_test's). */
#include "mp3wave.h"

#include <stdio.h>

static int failures = 0;

/* A failed check is counted and the run goes on, so one run reports every failure. The do-while
   makes the macro a single statement, usable in an unbraced if. */
#define CHECK(cond)                                                    \
    do {                                                               \
        if (!(cond)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                \
        }                                                              \
    } while (0)

int main(void) {
    /* Each pointer spells out the full signature, so a changed result width or parameter in the
       header is diagnosed when this is compiled. */
    uint16_t (*convert)(const char*, const char*) = ConvertMP3FileIntoWave;
    uint16_t (*convert_media)(const char*, const char*) = ConvertMP3FileIntoWaveUsingWMA;
    uint32_t (*length)(const char*) = GetLengthOfMp3File;
    uint32_t (*bitrate)(const char*) = GetBitRateOfMp3File;
    int32_t (*possible)(const char*) = IsConversionPossible;
    int32_t (*codec)(void) = IsMP3CodecFound;
    uint16_t (*status)(void) = GetStatus;
    void (*stop)(void) = StopConversion;

    CHECK(sizeof(StatusCode) >= 2);
    CHECK(status() == 0);
    /* Stopping with no conversion running must simply return. */
    stop();
    CHECK(convert(NULL, "out.wav") == MP3WAVE_E_SOURCE);
    CHECK(convert_media("in.mp3", NULL) == MP3WAVE_E_OUTPUT);
    CHECK(length("/nonexistent/file.mp3") == 0);
    CHECK(bitrate("/nonexistent/file.mp3") == 0);
    CHECK(possible("") == 0);
    /* Either answer passes, as only the range of the result is checked. */
    CHECK(codec() == 0 || codec() == 1);
    CHECK(status() == 0);

    if (failures == 0) printf("1 passed, 0 failed\n");
    /* The count itself is not returned: POSIX keeps eight bits of an exit status, so 256 failures
       would read as 0. */
    return failures == 0 ? 0 : 1;
}
