/*
 * convert_host.c: conversions in one process, for the Wine tests of full
 * disks, of long streams and of the codec engine against the Linux build in
 * scripts/windows-test.sh.
 *
 *   mp3wave_convert_host codec|media a|w SOURCE OUTPUT [SOURCE OUTPUT]...
 *
 * Converts each SOURCE into its OUTPUT with the codec-manager or the
 * media-runtime engine, through the ANSI function (a) or its UTF-16 twin (w),
 * and prints "status N" for each. Exits 0 once the calls returned, 2 on a
 * usage error.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mp3wave.h"

static wchar_t* Widen(const char* text) {
    size_t length = strlen(text), i;
    wchar_t* wide = (wchar_t*)calloc(length + 1, sizeof(wchar_t));
    /* The paths of the tests are ASCII. */
    for (i = 0; wide != NULL && i < length; ++i) wide[i] = (wchar_t)(unsigned char)text[i];
    return wide;
}

static uint16_t Convert(int media, int wide, const char* source, const char* output) {
    uint16_t status;
    if (wide) {
        wchar_t* wide_source = Widen(source);
        wchar_t* wide_output = Widen(output);
        if (wide_source == NULL || wide_output == NULL) exit(2);
        status = media ? ConvertMP3FileIntoWaveUsingWMAW(wide_source, wide_output)
                       : ConvertMP3FileIntoWaveW(wide_source, wide_output);
        free(wide_source);
        free(wide_output);
    } else {
        status = media ? ConvertMP3FileIntoWaveUsingWMA(source, output) : ConvertMP3FileIntoWave(source, output);
    }
    return status;
}

int main(int argc, char** argv) {
    int media, wide, i;
    if (argc < 5 || argc % 2 == 0 || (strcmp(argv[1], "codec") != 0 && strcmp(argv[1], "media") != 0) ||
        (strcmp(argv[2], "a") != 0 && strcmp(argv[2], "w") != 0)) {
        fprintf(stderr, "usage: mp3wave_convert_host codec|media a|w SOURCE OUTPUT [SOURCE OUTPUT]...\n");
        return 2;
    }
    media = strcmp(argv[1], "media") == 0;
    wide = strcmp(argv[2], "w") == 0;
    for (i = 3; i + 1 < argc; i += 2) {
        printf("status %u\n", (unsigned)Convert(media, wide, argv[i], argv[i + 1]));
        fflush(stdout);
    }
    return 0;
}
