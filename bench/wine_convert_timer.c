/*
 * wine_convert_timer.c: one conversion through the codec engine, timed inside
 * the process, for bench/wine_runs.sh. Built for Linux against libmp3wave.so
 * and for Windows against mp3wave.dll, so that both sides time the same call
 * and neither counts the start of its process (nor, under Wine, of Wine).
 *
 *   wine_convert_timer SOURCE OUTPUT
 *
 * Prints "status N seconds S"; exits 0 once the call returned, 2 on a usage
 * error.
 */
#include <stdio.h>

#include "mp3wave.h"

#ifdef _WIN32
#include <windows.h>

static double Seconds(void) {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return (double)count.QuadPart / (double)frequency.QuadPart;
}
#else
#include <time.h>

static double Seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}
#endif

int main(int argc, char** argv) {
    double start, elapsed;
    uint16_t status;
    if (argc != 3) {
        fprintf(stderr, "usage: wine_convert_timer SOURCE OUTPUT\n");
        return 2;
    }
    start = Seconds();
    status = ConvertMP3FileIntoWave(argv[1], argv[2]);
    elapsed = Seconds() - start;
    printf("status %u seconds %.3f\n", (unsigned)status, elapsed);
    return 0;
}
