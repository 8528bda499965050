/*
 * reference.c: the C API's answers, for the binding tests to compare with.
 *
 *   reference convert codec|media SOURCE OUTPUT   prints the converter's status
 *   reference info FILE                           prints length_ms and bit_rate_kbps
 */
#include "mp3wave.h"

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "convert") == 0) {
        int media = strcmp(argv[2], "media") == 0;
        unsigned status = media ? ConvertMP3FileIntoWaveUsingWMA(argv[3], argv[4])
                                : ConvertMP3FileIntoWave(argv[3], argv[4]);
        printf("%u\n", status);
        return status == MP3WAVE_OK ? 0 : 1;
    }
    if (argc == 3 && strcmp(argv[1], "info") == 0) {
        printf("%lu %lu\n", (unsigned long)GetLengthOfMp3File(argv[2]), (unsigned long)GetBitRateOfMp3File(argv[2]));
        return 0;
    }
    fprintf(stderr, "usage: reference convert codec|media SOURCE OUTPUT | reference info FILE\n");
    return 2;
}
