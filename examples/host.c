/*
 * host.c: the host pattern of mp3wave in plain C.
 *
 *   host SOURCE.mp3 OUTPUT.wav [STOP_AT_PERCENT]
 *
 * Checks that a decoder is installed and that the file can be converted, runs
 * the conversion on a worker thread, polls GetStatus from the main thread,
 * and calls StopConversion when the progress reaches STOP_AT_PERCENT or when
 * SIGINT or SIGTERM arrives. Prints the status the converter returned; exits
 * 0 when the output is complete, 1 otherwise.
 */
#define _POSIX_C_SOURCE 200809L /* sigaction, nanosleep */

#include "mp3wave.h"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

struct conversion {
    const char* source;
    const char* output;
    uint16_t status;
    int done; /* guarded by lock */
    pthread_mutex_t lock;
};

static volatile sig_atomic_t stop_signal = 0;

static void on_stop_signal(int signo) {
    (void)signo;
    stop_signal = 1;
    StopConversion(); /* one atomic store: safe here */
}

static void* convert_worker(void* arg) {
    struct conversion* job = (struct conversion*)arg;
    uint16_t status = ConvertMP3FileIntoWave(job->source, job->output);
    pthread_mutex_lock(&job->lock);
    job->status = status;
    job->done = 1;
    pthread_mutex_unlock(&job->lock);
    return NULL;
}

static int is_done(struct conversion* job) {
    int done;
    pthread_mutex_lock(&job->lock);
    done = job->done;
    pthread_mutex_unlock(&job->lock);
    return done;
}

/* The header's description of a status, from its one list of statuses. */
static const char* describe(uint16_t status) {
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
    struct sigaction action;
    struct timespec pause = {0, 100 * 1000 * 1000};
    pthread_t worker;
    long stop_at = -1;
    int stop_sent = 0;

    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: %s SOURCE.mp3 OUTPUT.wav [STOP_AT_PERCENT]\n", argv[0]);
        return 2;
    }
    if (argc == 4) stop_at = strtol(argv[3], NULL, 10);

    if (!IsMP3CodecFound()) {
        fprintf(stderr, "no MPEG Layer-3 decoder is installed\n");
        return 1;
    }
    if (!IsConversionPossible(argv[1])) {
        fprintf(stderr, "%s cannot be converted\n", argv[1]);
        return 1;
    }
    printf("%s: about %lu ms at %lu kbit/s\n", argv[1], (unsigned long)GetLengthOfMp3File(argv[1]),
           (unsigned long)GetBitRateOfMp3File(argv[1]));

    action.sa_handler = on_stop_signal;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);

    job.source = argv[1];
    job.output = argv[2];
    job.status = 0;
    job.done = 0;
    pthread_mutex_init(&job.lock, NULL);
    if (pthread_create(&worker, NULL, convert_worker, &job) != 0) {
        fprintf(stderr, "cannot start the worker thread\n");
        pthread_mutex_destroy(&job.lock);
        return 1;
    }

    while (!is_done(&job)) {
        uint16_t percent = GetStatus();
        printf("progress %u%%\n", (unsigned)percent);
        fflush(stdout);
        /* Asked again on every poll: the converter clears a request made just
         * before it started. */
        if (stop_signal || (stop_at >= 0 && percent >= stop_at)) {
            StopConversion();
            if (!stop_sent) printf("stop requested\n");
            stop_sent = 1;
        }
        nanosleep(&pause, NULL);
    }
    pthread_join(worker, NULL);
    pthread_mutex_destroy(&job.lock);

    printf("status %u: %s\n", (unsigned)job.status, describe(job.status));
    return job.status == MP3WAVE_OK ? 0 : 1;
}
