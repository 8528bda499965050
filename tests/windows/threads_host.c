/*
 * threads_host.c: mp3wave.dll called from host threads of every kind.
 *
 *   mp3wave_threads_host DATA_FOLDER WORK_FOLDER apartments
 *   mp3wave_threads_host DATA_FOLDER WORK_FOLDER concurrent
 *   mp3wave_threads_host DATA_FOLDER WORK_FOLDER budget
 *
 * "apartments": the media engine converts on a thread in the multithreaded
 * apartment (as a thread-pool thread is), on one in a single-threaded
 * apartment, and on one that never initialised COM; each conversion succeeds,
 * and afterwards the thread is in the apartment it was in before, with the
 * host's own initialisation the only one left to undo.
 *
 * "concurrent": eight threads at once convert with the codec engine and call
 * IsConversionPossible and IsMP3CodecFound; every answer and every output is
 * the one a single thread gets, and the process exits (scripts/windows-test.sh
 * runs it repeatedly under a time limit, as the faults it looks for come and
 * go).
 *
 * "budget": sixteen threads convert minute.mp3 at once with the codec engine
 * while the process's threads are counted as they start and end (the
 * executable's TLS callback). The decoding threads the library adds never outnumber
 * its budget: the CPUs of the process's affinity, or MP3WAVE_THREADS where
 * that is lower. With a budget of two or more some are added, so the check
 * is not met by decoding on the callers' threads alone; every output is the
 * one a single thread gets.
 *
 * DATA_FOLDER holds sample.mp3 and minute.mp3; WORK_FOLDER is an empty folder for the
 * outputs. Prints one line per failed check; exits 0 when every check passed.
 */
#define WIN32_LEAN_AND_MEAN
#include <objbase.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "mp3wave.h" /* the status numbers only; the functions come from GetProcAddress */
#include "read_whole_file.h"

typedef uint16_t(__stdcall* ConvertFn)(const char* source, const char* output);
typedef uint16_t(__stdcall* ConvertWFn)(const wchar_t* source, const wchar_t* output);
typedef int32_t(__stdcall* ProbeFn)(const char* path);
typedef int32_t(__stdcall* CodecFoundFn)(void);

static ConvertFn convert_codec, convert_media;
static ConvertWFn convert_media_w;
static ProbeFn is_conversion_possible;
static CodecFoundFn is_codec_found;

static char data_dir[MAX_PATH];
static char work_dir[MAX_PATH];
static volatile LONG failures;

static void Fail(const char* fmt, ...) {
    va_list args;
    char line[512];
    InterlockedIncrement(&failures);
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    printf("FAIL %s\n", line);
    fflush(stdout);
}

static const char* JoinPath(char* out, const char* folder, const char* name) {
    snprintf(out, MAX_PATH, "%s\\%s", folder, name);
    return out;
}

/* 1 when both files hold the same bytes and are not empty. */
static int SameFiles(const char* a, const char* b) {
    size_t a_size, b_size;
    unsigned char* a_bytes = ReadWholeFile(a, &a_size);
    unsigned char* b_bytes = ReadWholeFile(b, &b_size);
    int same = a_bytes != NULL && b_bytes != NULL && a_size > 0 && a_size == b_size &&
               memcmp(a_bytes, b_bytes, a_size) == 0;
    free(a_bytes);
    free(b_bytes);
    return same;
}

/* ---- Apartments ------------------------------------------------------------------- */

enum Apartment { kMultiThreaded, kSingleThreaded, kNone };
static const char* const kApartmentNames[] = {"multithreaded apartment", "single-threaded apartment", "no apartment"};

/* Converts with both media-engine functions on a thread whose COM state the
 * host set to `apartment`, then checks that state is the host's as it was. */
static DWORD WINAPI ApartmentThread(LPVOID argument) {
    const enum Apartment apartment = (enum Apartment)(INT_PTR)argument;
    const char* what = kApartmentNames[apartment];
    char source[MAX_PATH], output[MAX_PATH], name[64];
    wchar_t wide_source[MAX_PATH], wide_output[MAX_PATH];
    HRESULT hr = S_OK;
    uint16_t status;

    if (apartment == kMultiThreaded) hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (apartment == kSingleThreaded) hr = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    if (hr != S_OK) {
        Fail("%s: the host's CoInitializeEx answered 0x%08lx", what, (unsigned long)hr);
        return 0;
    }

    JoinPath(source, data_dir, "sample.mp3");
    snprintf(name, sizeof name, "apartment_%d.wav", (int)apartment);
    JoinPath(output, work_dir, name);
    status = convert_media(source, output);
    if (status != MP3WAVE_OK) Fail("%s: ConvertMP3FileIntoWaveUsingWMA: status %u", what, status);
    MultiByteToWideChar(CP_ACP, 0, source, -1, wide_source, MAX_PATH);
    snprintf(name, sizeof name, "apartment_%d_w.wav", (int)apartment);
    MultiByteToWideChar(CP_ACP, 0, JoinPath(output, work_dir, name), -1, wide_output, MAX_PATH);
    status = convert_media_w(wide_source, wide_output);
    if (status != MP3WAVE_OK) Fail("%s: ConvertMP3FileIntoWaveUsingWMAW: status %u", what, status);

    /* The thread is still in its apartment: entering the other one is refused. */
    if (apartment != kNone) {
        hr = CoInitializeEx(NULL, apartment == kMultiThreaded ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
        if (hr != RPC_E_CHANGED_MODE) {
            Fail("%s: after the conversions the thread entered the other apartment (0x%08lx)", what, (unsigned long)hr);
            if (SUCCEEDED(hr)) CoUninitialize();
        }
        CoUninitialize(); /* the host's own */
    }
    /* Nothing of the library's is left: the thread can enter either apartment afresh. */
    hr = CoInitializeEx(NULL, apartment == kMultiThreaded ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
    if (hr != S_OK) Fail("%s: the library left COM initialised on the thread (0x%08lx)", what, (unsigned long)hr);
    if (SUCCEEDED(hr)) CoUninitialize();
    return 0;
}

static void CheckApartments(void) {
    int apartment;
    for (apartment = kMultiThreaded; apartment <= kNone; ++apartment) {
        HANDLE thread = CreateThread(NULL, 0, ApartmentThread, (LPVOID)(INT_PTR)apartment, 0, NULL);
        printf("-- %s\n", kApartmentNames[apartment]);
        fflush(stdout);
        if (thread == NULL) {
            Fail("no thread");
            continue;
        }
        if (WaitForSingleObject(thread, 60000) != WAIT_OBJECT_0) {
            Fail("%s: the conversions did not end within 60 s", kApartmentNames[apartment]);
            fflush(stdout);
            ExitProcess(1);
        }
        CloseHandle(thread);
    }
}

/* ---- Concurrent calls ------------------------------------------------------------------ */

#define THREAD_COUNT 8
#define ROUNDS 2

static char reference_output[MAX_PATH];
static HANDLE start_gate;

/* Each round: a probe, the codec search and a conversion, in an order that
 * differs from thread to thread so that every kind of call meets the others. */
static DWORD WINAPI ConcurrentThread(LPVOID argument) {
    const int index = (int)(INT_PTR)argument;
    char source[MAX_PATH], output[MAX_PATH], name[64];
    int round, step;
    JoinPath(source, data_dir, "sample.mp3");
    snprintf(name, sizeof name, "concurrent_%d.wav", index);
    JoinPath(output, work_dir, name);
    WaitForSingleObject(start_gate, INFINITE);
    for (round = 0; round < ROUNDS; ++round) {
        for (step = 0; step < 3; ++step) {
            switch ((index + step) % 3) {
                case 0: {
                    uint16_t status = convert_codec(source, output);
                    if (status != MP3WAVE_OK)
                        Fail("thread %d: ConvertMP3FileIntoWave: status %u", index, status);
                    else if (!SameFiles(output, reference_output))
                        Fail("thread %d: the output differs from a single thread's", index);
                    break;
                }
                case 1:
                    if (is_conversion_possible(source) != 1) Fail("thread %d: IsConversionPossible is not 1", index);
                    break;
                default:
                    if (is_codec_found() != 1) Fail("thread %d: IsMP3CodecFound is not 1", index);
                    break;
            }
        }
    }
    return 0;
}

static void CheckConcurrentCalls(void) {
    char source[MAX_PATH];
    HANDLE threads[THREAD_COUNT];
    int i, started = 0;
    uint16_t status;

    JoinPath(source, data_dir, "sample.mp3");
    JoinPath(reference_output, work_dir, "single.wav");
    status = convert_codec(source, reference_output);
    if (status != MP3WAVE_OK) {
        Fail("single thread: ConvertMP3FileIntoWave: status %u", status);
        return;
    }
    start_gate = CreateEventA(NULL, TRUE, FALSE, NULL);
    for (i = 0; i < THREAD_COUNT; ++i) {
        threads[started] = CreateThread(NULL, 0, ConcurrentThread, (LPVOID)(INT_PTR)i, 0, NULL);
        if (threads[started] == NULL)
            Fail("thread %d: not created", i);
        else
            ++started;
    }
    SetEvent(start_gate);
    if (WaitForMultipleObjects((DWORD)started, threads, TRUE, 120000) != WAIT_OBJECT_0) {
        Fail("the %d threads did not end within 120 s", started);
        fflush(stdout);
        ExitProcess(1);
    }
    for (i = 0; i < started; ++i) CloseHandle(threads[i]);
    CloseHandle(start_gate);
}

/* ---- The thread budget --------------------------------------------------------------------- */

#define BUDGET_HOSTS 16

/* The threads of this process: every thread that starts or ends passes
 * through the executable's TLS callback, as through each DLL's entry point,
 * so the count and its peak are exact however busy the CPUs are: a snapshot
 * taken now and then can miss short-lived decoding threads while 16
 * conversions keep the CPUs busy. */
static volatile LONG live_threads = 1; /* the main thread */
static volatile LONG most_threads;
static volatile LONG counting;

static void NTAPI CountThreads(PVOID module, DWORD reason, PVOID reserved) {
    (void)module;
    (void)reserved;
    if (reason == DLL_THREAD_ATTACH) {
        const LONG now = InterlockedIncrement(&live_threads);
        LONG most = most_threads;
        while (counting && now > most) {
            const LONG seen = InterlockedCompareExchange(&most_threads, now, most);
            if (seen == most) break;
            most = seen;
        }
    } else if (reason == DLL_THREAD_DETACH) {
        InterlockedDecrement(&live_threads);
    }
}
__attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK count_threads_callback = CountThreads;

/* The CPUs of the process's affinity, lowered by MP3WAVE_THREADS when that
 * is a whole number below them, as the library reads it. */
static unsigned ThreadBudget(void) {
    DWORD_PTR process = 0, system = 0;
    unsigned budget = 0;
    const char* setting = getenv("MP3WAVE_THREADS");
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process != 0; process &= process - 1) ++budget;
    if (budget == 0) budget = 1;
    if (setting != NULL) {
        char* end = NULL;
        const long value = strtol(setting, &end, 10);
        if (end != setting && *end == '\0' && value >= 0 && value < (long)budget) budget = (unsigned)value;
    }
    return budget;
}

static char budget_reference[MAX_PATH];

static DWORD WINAPI BudgetThread(LPVOID argument) {
    const int index = (int)(INT_PTR)argument;
    char source[MAX_PATH], output[MAX_PATH], name[64];
    uint16_t status;
    JoinPath(source, data_dir, "minute.mp3");
    snprintf(name, sizeof name, "budget_%d.wav", index);
    JoinPath(output, work_dir, name);
    WaitForSingleObject(start_gate, INFINITE);
    status = convert_codec(source, output);
    if (status != MP3WAVE_OK)
        Fail("host thread %d: ConvertMP3FileIntoWave: status %u", index, status);
    else if (!SameFiles(output, budget_reference))
        Fail("host thread %d: the output differs from a single thread's", index);
    DeleteFileA(output);
    return 0;
}

static void CheckThreadBudget(void) {
    const unsigned budget = ThreadBudget();
    char source[MAX_PATH];
    HANDLE threads[BUDGET_HOSTS];
    int i, started = 0, before;
    uint16_t status;

    /* A first conversion, alone: whatever the library or the system starts
     * once and keeps is there before the count begins. */
    JoinPath(source, data_dir, "minute.mp3");
    JoinPath(budget_reference, work_dir, "budget_single.wav");
    status = convert_codec(source, budget_reference);
    if (status != MP3WAVE_OK) {
        Fail("single thread: ConvertMP3FileIntoWave: status %u", status);
        return;
    }
    start_gate = CreateEventA(NULL, TRUE, FALSE, NULL);
    for (i = 0; i < BUDGET_HOSTS; ++i) {
        threads[started] = CreateThread(NULL, 0, BudgetThread, (LPVOID)(INT_PTR)i, 0, NULL);
        if (threads[started] == NULL)
            Fail("host thread %d: not created", i);
        else
            ++started;
    }
    /* Every host thread waits at the gate: the process's own threads. */
    Sleep(50);
    before = (int)live_threads;
    most_threads = before;
    counting = 1;
    SetEvent(start_gate);
    if (WaitForMultipleObjects((DWORD)started, threads, TRUE, 120000) != WAIT_OBJECT_0) {
        Fail("the %d host threads did not end within 120 s", started);
        fflush(stdout);
        ExitProcess(1);
    }
    counting = 0;
    for (i = 0; i < started; ++i) CloseHandle(threads[i]);
    CloseHandle(start_gate);
    {
        const int added = (int)most_threads - before;
        printf("-- %d host threads, budget %u: at most %d threads added beside the %d of the process\n", started,
               budget, added, before);
        if (added > (int)budget) Fail("%d decoding threads for a budget of %u", added, budget);
        if (budget >= 2 && added < 2)
            Fail("a budget of %u, but no conversion decoded on threads of its own (%d added)", budget, added);
    }
}

/* ---- Main ---------------------------------------------------------------------------------- */

int main(int argc, char** argv) {
    HMODULE module;
    if (argc != 4 ||
        (strcmp(argv[3], "apartments") != 0 && strcmp(argv[3], "concurrent") != 0 && strcmp(argv[3], "budget") != 0)) {
        fprintf(stderr, "usage: %s DATA_FOLDER WORK_FOLDER apartments|concurrent|budget\n", argv[0]);
        return 2;
    }
    snprintf(data_dir, sizeof data_dir, "%s", argv[1]);
    snprintf(work_dir, sizeof work_dir, "%s", argv[2]);
    module = LoadLibraryA("mp3wave.dll");
    if (module == NULL) {
        Fail("LoadLibrary(\"mp3wave.dll\") failed with error %lu", (unsigned long)GetLastError());
        return 1;
    }
    convert_codec = (ConvertFn)(void (*)(void))GetProcAddress(module, "ConvertMP3FileIntoWave");
    convert_media = (ConvertFn)(void (*)(void))GetProcAddress(module, "ConvertMP3FileIntoWaveUsingWMA");
    convert_media_w = (ConvertWFn)(void (*)(void))GetProcAddress(module, "ConvertMP3FileIntoWaveUsingWMAW");
    is_conversion_possible = (ProbeFn)(void (*)(void))GetProcAddress(module, "IsConversionPossible");
    is_codec_found = (CodecFoundFn)(void (*)(void))GetProcAddress(module, "IsMP3CodecFound");
    if (!convert_codec || !convert_media || !convert_media_w || !is_conversion_possible || !is_codec_found) {
        Fail("a function is missing from mp3wave.dll");
        return 1;
    }
    if (strcmp(argv[3], "apartments") == 0)
        CheckApartments();
    else if (strcmp(argv[3], "concurrent") == 0)
        CheckConcurrentCalls();
    else
        CheckThreadBudget();
    FreeLibrary(module);
    printf("%s %s: %ld failed check%s\n", failures == 0 ? "passed" : "FAILED", argv[3], (long)failures,
           failures == 1 ? "" : "s");
    return failures == 0 ? 0 : 1;
}
