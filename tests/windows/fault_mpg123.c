/*
 * fault_mpg123.c: a libmpg123-0.dll for the Wine tests of scripts/windows-test.sh
 * that stands between mp3wave.dll and the real library, renamed mpg123real.dll
 * beside it, and fails a chosen call as memory exhaustion would.
 *
 * The script builds it with a module definition that forwards every export
 * of the real library to mpg123real.dll, except the calls below, which count
 * themselves and fail when their turn comes: mpg123_new (no handle,
 * MPG123_OUT_OF_MEM), mpg123_decoder, mpg123_open_feed, mpg123_feed,
 * mpg123_read, mpg123_decode, mpg123_decode_frame and mpg123_decode_frame_64
 * (MPG123_ERR). A host arms
 * a fault through two exports of its own, found with GetProcAddress:
 *
 *   void FaultArm(const char* function, long call)
 *       clears every count and makes the call-th call of `function` from now
 *       on fail (none when call is 0 or the name is not one of those above)
 *   long FaultCalls(const char* function)
 *       the calls of `function` since FaultArm
 *
 * The same source, with one export left out of the definition, makes a
 * library that lacks a function.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdint.h>
#include <string.h>

/* The header's plain names: the wrappers below are the functions exported
 * under them, and mpg123_decode_frame_64 is declared here. */
#define MPG123_NO_LARGENAME
#include <mpg123.h>

int mpg123_decode_frame_64(mpg123_handle* mh, int64_t* num, unsigned char** audio, size_t* bytes);

enum Call { kNew, kDecoder, kOpenFeed, kFeed, kRead, kDecode, kDecodeFrame, kDecodeFrame64, kCallCount };
static const char* const kCallNames[kCallCount] = {"mpg123_new",          "mpg123_decoder",        "mpg123_open_feed",
                                                   "mpg123_feed",         "mpg123_read",           "mpg123_decode",
                                                   "mpg123_decode_frame", "mpg123_decode_frame_64"};

static volatile LONG calls[kCallCount];
static volatile LONG armed_call = -1; /* an enum Call, or -1 */
static volatile LONG armed_turn;

void FaultArm(const char* function, long call) {
    int i;
    InterlockedExchange(&armed_call, -1);
    for (i = 0; i < kCallCount; ++i) InterlockedExchange(&calls[i], 0);
    InterlockedExchange(&armed_turn, call);
    for (i = 0; i < kCallCount; ++i)
        if (call > 0 && function != NULL && strcmp(function, kCallNames[i]) == 0) InterlockedExchange(&armed_call, i);
}

long FaultCalls(const char* function) {
    int i;
    for (i = 0; i < kCallCount; ++i)
        if (function != NULL && strcmp(function, kCallNames[i]) == 0) return calls[i];
    return 0;
}

/* Counts a call; nonzero when this is the one to fail. */
static int Fails(enum Call call) {
    const LONG turn = InterlockedIncrement(&calls[call]);
    return armed_call == (LONG)call && turn == armed_turn;
}

/* The real library's function, from mpg123real.dll in this library's folder
 * (loaded once, by full path). */
static FARPROC Real(const char* name) {
    static HMODULE real;
    HMODULE module = real;
    if (module == NULL) {
        HMODULE self = NULL;
        wchar_t path[MAX_PATH];
        DWORD length;
        wchar_t* slash;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                (LPCWSTR)(void*)Real, &self))
            return NULL;
        length = GetModuleFileNameW(self, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH - 16 || (slash = wcsrchr(path, L'\\')) == NULL) return NULL;
        wcscpy(slash + 1, L"mpg123real.dll");
        module = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module == NULL) return NULL;
        real = module;
    }
    return GetProcAddress(module, name);
}

/* Each wrapper finds the real function once; a library without it makes
 * the call fail. */
#define REAL(type, name)                            \
    static type real_##name;                        \
    if (real_##name == NULL) {                      \
        FARPROC found = Real(#name);                \
        memcpy(&real_##name, &found, sizeof found); \
    }

typedef mpg123_handle* (*NewFn)(const char*, int*);
typedef int (*DecoderFn)(mpg123_handle*, const char*);
typedef int (*OpenFeedFn)(mpg123_handle*);
typedef int (*ReadFn)(mpg123_handle*, void*, size_t, size_t*);
typedef int (*FeedFn)(mpg123_handle*, const unsigned char*, size_t);
typedef int (*DecodeFn)(mpg123_handle*, const unsigned char*, size_t, void*, size_t, size_t*);
typedef int (*DecodeFrameFn)(mpg123_handle*, off_t*, unsigned char**, size_t*);
typedef int (*DecodeFrame64Fn)(mpg123_handle*, int64_t*, unsigned char**, size_t*);

mpg123_handle* mpg123_new(const char* decoder, int* error) {
    REAL(NewFn, mpg123_new);
    if (Fails(kNew) || real_mpg123_new == NULL) {
        if (error != NULL) *error = MPG123_OUT_OF_MEM;
        return NULL;
    }
    return real_mpg123_new(decoder, error);
}

int mpg123_decoder(mpg123_handle* mh, const char* decoder_name) {
    REAL(DecoderFn, mpg123_decoder);
    if (Fails(kDecoder) || real_mpg123_decoder == NULL) return MPG123_ERR;
    return real_mpg123_decoder(mh, decoder_name);
}

int mpg123_open_feed(mpg123_handle* mh) {
    REAL(OpenFeedFn, mpg123_open_feed);
    if (Fails(kOpenFeed) || real_mpg123_open_feed == NULL) return MPG123_ERR;
    return real_mpg123_open_feed(mh);
}

int mpg123_feed(mpg123_handle* mh, const unsigned char* in, size_t size) {
    REAL(FeedFn, mpg123_feed);
    if (Fails(kFeed) || real_mpg123_feed == NULL) return MPG123_ERR;
    return real_mpg123_feed(mh, in, size);
}

int mpg123_read(mpg123_handle* mh, void* out, size_t size, size_t* done) {
    REAL(ReadFn, mpg123_read);
    if (Fails(kRead) || real_mpg123_read == NULL) return MPG123_ERR;
    return real_mpg123_read(mh, out, size, done);
}

int mpg123_decode(mpg123_handle* mh, const unsigned char* in, size_t size, void* out, size_t outsize, size_t* done) {
    REAL(DecodeFn, mpg123_decode);
    if (Fails(kDecode) || real_mpg123_decode == NULL) return MPG123_ERR;
    return real_mpg123_decode(mh, in, size, out, outsize, done);
}

int mpg123_decode_frame(mpg123_handle* mh, off_t* num, unsigned char** audio, size_t* bytes) {
    REAL(DecodeFrameFn, mpg123_decode_frame);
    if (Fails(kDecodeFrame) || real_mpg123_decode_frame == NULL) return MPG123_ERR;
    return real_mpg123_decode_frame(mh, num, audio, bytes);
}

int mpg123_decode_frame_64(mpg123_handle* mh, int64_t* num, unsigned char** audio, size_t* bytes) {
    REAL(DecodeFrame64Fn, mpg123_decode_frame_64);
    if (Fails(kDecodeFrame64) || real_mpg123_decode_frame_64 == NULL) return MPG123_ERR;
    return real_mpg123_decode_frame_64(mh, num, audio, bytes);
}
