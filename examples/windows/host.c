/*
 * host.c: the host pattern of mp3wave.dll in C for Windows.
 *
 *   host SOURCE.mp3 OUTPUT.wav [STOP_AT_PERCENT]
 *
 * Runs the conversion on a worker thread, polls GetStatus from the main
 * thread, and calls StopConversion when the progress reaches STOP_AT_PERCENT
 * or on Ctrl-C. Prints the status; exits 0 when the output is complete.
 * Link with mp3wave.lib (MSVC, clang-cl) or libmp3wave.dll.a (MinGW).
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <process.h>
#include <stdio.h>
#include <stdlib.h>

#include "mp3wave.h"

struct conversion {
    const char* source;
    const char* output;
    volatile LONG status;
};

static volatile LONG stop_signal = 0;

static BOOL WINAPI on_ctrl_c(DWORD event) {
    (void)event;
    InterlockedExchange(&stop_signal, 1);
    StopConversion();
    return TRUE;
}

static unsigned __stdcall convert_worker(void* arg) {
    struct conversion* job = (struct conversion*)arg;
    InterlockedExchange(&job->status, ConvertMP3FileIntoWave(job->source, job->output));
    return 0;
}

static const char* describe(unsigned status) {
    switch (status) {
#define HOST_DESCRIBE(name, value, text) \
    case value: return text;
        MP3WAVE_STATUS_LIST(HOST_DESCRIBE)
#undef HOST_DESCRIBE
    }
    return "unknown status";
}

int main(int argc, char** argv) {
    struct conversion job;
    HANDLE worker;
    long stop_at = -1;

    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: %s SOURCE.mp3 OUTPUT.wav [STOP_AT_PERCENT]\n", argv[0]);
        return 2;
    }
    if (argc == 4) stop_at = strtol(argv[3], NULL, 10);
    if (!IsMP3CodecFound()) {
        fprintf(stderr, "no MPEG Layer-3 decoder is installed\n");
        return 1;
    }
    printf("%s: about %lu ms at %lu kbit/s\n", argv[1], (unsigned long)GetLengthOfMp3File(argv[1]),
           (unsigned long)GetBitRateOfMp3File(argv[1]));

    SetConsoleCtrlHandler(on_ctrl_c, TRUE);
    job.source = argv[1];
    job.output = argv[2];
    job.status = 0;
    worker = (HANDLE)_beginthreadex(NULL, 0, convert_worker, &job, 0, NULL);
    if (worker == NULL) {
        fprintf(stderr, "cannot start the worker thread\n");
        return 1;
    }
    while (WaitForSingleObject(worker, 100) == WAIT_TIMEOUT) {
        unsigned percent = GetStatus();
        printf("progress %u%%\n", percent);
        fflush(stdout);
        /* Asked again on every poll: the converter clears a request made just
         * before it started. */
        if (stop_signal || (stop_at >= 0 && (long)percent >= stop_at)) StopConversion();
    }
    CloseHandle(worker);

    printf("status %u: %s\n", (unsigned)job.status, describe((unsigned)job.status));
    return job.status == MP3WAVE_OK ? 0 : 1;
}
