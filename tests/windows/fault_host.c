/*
 * fault_host.c: the codec engine of mp3wave.dll when its decoder fails.
 *
 *   mp3wave_fault_host DATA_FOLDER WORK_FOLDER
 *
 * Runs beside mp3wave.dll and the libmpg123-0.dll of tests/windows/fault_mpg123.c,
 * in a system without another MPEG audio decoder. Converts DATA_FOLDER's
 * half_minute.mp3 once cleanly, then, for each call that library can fail,
 * counts the calls of a clean conversion and fails the k-th one for a spread
 * of k from the first call to the last. Where a decoder is made or fed (the
 * calls behind the decoder's NewDecoder and FeedDecoder, and its set-up),
 * each conversion must give either a failure status and no output file, or
 * status 0 and the clean output byte for byte; mpg123_new and mpg123_feed
 * must be among the calls made. A failed decoding call (mpg123_read,
 * mpg123_decode_frame) is taken by the decoder as one damaged frame and read
 * past, so it too gives the clean output or a failure with no file: never
 * status 0 with PCM missing. A last clean conversion gives the clean output again, and the work folder then
 * holds nothing else.
 * WORK_FOLDER is an empty folder. Prints one line per failed check and a
 * summary per call; exits 0 when every check passed.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mp3wave.h" /* the status numbers only; the functions come from GetProcAddress */
#include "read_whole_file.h"

typedef uint16_t(__stdcall* ConvertFn)(const char* source, const char* output);
typedef void (*FaultArmFn)(const char* function, long call);
typedef long (*FaultCallsFn)(const char* function);

static int failures;

static void Fail(const char* fmt, ...) {
    va_list args;
    ++failures;
    printf("FAIL ");
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
}

/* The calls fault_mpg123.c can fail; those the DLL never makes are passed over. */
static const struct {
    const char* name;
} kCalls[] = {
    {"mpg123_new"},  {"mpg123_decoder"}, {"mpg123_open_feed"},    {"mpg123_feed"},
    {"mpg123_read"}, {"mpg123_decode"},  {"mpg123_decode_frame"}, {"mpg123_decode_frame_64"},
};

/* The files in `folder`, "." and ".." aside. */
static int FilesIn(const char* folder) {
    char pattern[MAX_PATH];
    WIN32_FIND_DATAA found;
    HANDLE search;
    int count = 0;
    snprintf(pattern, sizeof pattern, "%s\\*", folder);
    search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0) ++count;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}

/* Whether the file holds `size` bytes, those of `bytes`; its size in *got_size
 * (0 when it cannot be read). */
static int SameAs(const char* path, const unsigned char* bytes, size_t size, size_t* got_size) {
    unsigned char* got = ReadWholeFile(path, got_size);
    int same = got != NULL && *got_size == size && memcmp(got, bytes, size) == 0;
    free(got);
    return same;
}

/* The next call to fail after the k-th of `made`: 1, 2, 3, then doubling,
 * and the last one; past `made` when every one was tried. */
static long NextTurn(long k, long made) {
    if (k < 3) return k + 1;
    if (k == made) return made + 1;
    return k * 2 < made ? k * 2 : made;
}

int main(int argc, char** argv) {
    char source[MAX_PATH], clean[MAX_PATH], output[MAX_PATH];
    unsigned char* clean_bytes;
    size_t clean_size, size, c;
    HMODULE module, decoder;
    ConvertFn convert;
    FaultArmFn arm;
    FaultCallsFn calls_of;
    uint16_t status;

    if (argc != 3) {
        fprintf(stderr, "usage: %s DATA_FOLDER WORK_FOLDER\n", argv[0]);
        return 2;
    }
    snprintf(source, sizeof source, "%s\\half_minute.mp3", argv[1]);
    snprintf(clean, sizeof clean, "%s\\clean.wav", argv[2]);
    snprintf(output, sizeof output, "%s\\faulty.wav", argv[2]);
    module = LoadLibraryA("mp3wave.dll");
    convert = module != NULL ? (ConvertFn)(void (*)(void))GetProcAddress(module, "ConvertMP3FileIntoWave") : NULL;
    if (convert == NULL) {
        Fail("mp3wave.dll or its ConvertMP3FileIntoWave cannot be loaded (error %lu)", (unsigned long)GetLastError());
        return 1;
    }
    status = convert(source, clean);
    clean_bytes = status == MP3WAVE_OK ? ReadWholeFile(clean, &clean_size) : NULL;
    if (clean_bytes == NULL) {
        Fail("the clean conversion: status %u", status);
        return 1;
    }
    /* mp3wave.dll loaded the decoder for that conversion. */
    decoder = GetModuleHandleA("libmpg123-0.dll");
    arm = decoder != NULL ? (FaultArmFn)(void (*)(void))GetProcAddress(decoder, "FaultArm") : NULL;
    calls_of = decoder != NULL ? (FaultCallsFn)(void (*)(void))GetProcAddress(decoder, "FaultCalls") : NULL;
    if (arm == NULL || calls_of == NULL) {
        Fail("the conversion did not load the libmpg123-0.dll that fails on request");
        return 1;
    }

    for (c = 0; c < sizeof kCalls / sizeof kCalls[0]; ++c) {
        const char* name = kCalls[c].name;
        long made, k, tried = 0, failed = 0, absorbed = 0;
        arm(name, 0);
        status = convert(source, output);
        made = calls_of(name);
        if (status != MP3WAVE_OK || !SameAs(output, clean_bytes, clean_size, &size))
            Fail("%s: a conversion without a fault gave status %u, %lu bytes", name, status, (unsigned long)size);
        DeleteFileA(output);
        if (made == 0) {
            if (strcmp(name, "mpg123_new") == 0 || strcmp(name, "mpg123_feed") == 0) Fail("%s: never called", name);
            printf("-- %s: not called\n", name);
            continue;
        }
        for (k = 1; k <= made; k = NextTurn(k, made)) {
            arm(name, k);
            status = convert(source, output);
            ++tried;
            if (calls_of(name) < k) {
                Fail("%s: call %ld of %ld never came", name, k, made);
            } else if (status == MP3WAVE_OK) {
                if (SameAs(output, clean_bytes, clean_size, &size)) {
                    ++absorbed;
                } else {
                    Fail(
                        "%s: call %ld of %ld failed, status 0, but the output is not the clean one (%lu bytes, not "
                        "%lu)",
                        name, k, made, (unsigned long)size, (unsigned long)clean_size);
                }
            } else {
                ++failed;
                if (GetFileAttributesA(output) != INVALID_FILE_ATTRIBUTES)
                    Fail("%s: call %ld of %ld failed, status %u, and an output was left", name, k, made, status);
            }
            DeleteFileA(output);
        }
        printf(
            "-- %s: %ld calls; %ld of them failed in turn: %ld conversions failed with no output, %ld gave the "
            "clean output\n",
            name, made, tried, failed, absorbed);
        fflush(stdout);
    }

    arm(NULL, 0);
    status = convert(source, output);
    if (status != MP3WAVE_OK || !SameAs(output, clean_bytes, clean_size, &size))
        Fail("after the faults, a clean conversion gave status %u, %lu bytes", status, (unsigned long)size);
    DeleteFileA(output);
    DeleteFileA(clean);
    if (FilesIn(argv[2]) != 0) Fail("%d files were left in the work folder", FilesIn(argv[2]));
    free(clean_bytes);
    FreeLibrary(module);
    printf("%s: %d failed check%s\n", failures == 0 ? "passed" : "FAILED", failures, failures == 1 ? "" : "s");
    return failures == 0 ? 0 : 1;
}
