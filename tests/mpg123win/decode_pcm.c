/* Decodes MPEG audio files to raw 16-bit little-endian PCM, gapless, through
 * libmpg123 loaded at run time: on Windows libmpg123-0.dll from this
 * program's own folder (by full path, never through the search path), on
 * Linux the system's libmpg123.so.0. The same source built for both gives the
 * two sides of a byte comparison.
 *   decode_pcm [-d DECODER] [-r RATE] IN OUT [IN OUT]...
 * -d names libmpg123's decoder (as mpg123_decoders() lists them); without it,
 * the library picks its own. -r holds the output to RATE, stereo, as the
 * library's decoder does for a fixed output format: every frame of another
 * rate goes through libmpg123's N-to-M resampling. Prints the decoder used
 * to stderr. Exits 0 when every file decoded, 1 when one failed, 2 on bad
 * arguments, 3 when the library or one of its functions is missing. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mpg123.h>

#ifdef _WIN32
#include <windows.h>
typedef HMODULE Library;
static Library OpenLibrary(void) {
    wchar_t path[MAX_PATH + 32];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return NULL;
    wchar_t *slash = wcsrchr(path, L'\\');
    if (!slash) return NULL;
    wcscpy(slash + 1, L"libmpg123-0.dll");
    return LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}
static void *Symbol(Library library, const char *name) {
    /* Through a union, since ISO C has no cast from a function's address. */
    union {
        FARPROC function;
        void *object;
    } address;
    address.function = GetProcAddress(library, name);
    return address.object;
}
static void CloseLibrary(Library library) { FreeLibrary(library); }
#else
#include <dlfcn.h>
typedef void *Library;
static Library OpenLibrary(void) { return dlopen("libmpg123.so.0", RTLD_NOW | RTLD_LOCAL); }
static void *Symbol(Library library, const char *name) { return dlsym(library, name); }
static void CloseLibrary(Library library) { dlclose(library); }
#endif

/* The functions of libmpg123 that this program calls, by their exported
 * names (none of them has a large-file variant). */
struct Functions {
    int (*init)(void);
    mpg123_handle *(*create)(const char *, int *);
    void (*destroy)(mpg123_handle *);
    int (*decoder)(mpg123_handle *, const char *);
    const char *(*current_decoder)(mpg123_handle *);
    int (*param)(mpg123_handle *, enum mpg123_parms, long, double);
    int (*format_none)(mpg123_handle *);
    int (*format)(mpg123_handle *, long, int, int);
    void (*rates)(const long **, size_t *);
    int (*open_feed)(mpg123_handle *);
    int (*feed)(mpg123_handle *, const unsigned char *, size_t);
    int (*read)(mpg123_handle *, void *, size_t, size_t *);
    const char *(*strerror)(mpg123_handle *);
};
static struct Functions lib;

static int LoadFunctions(Library library) {
    static const struct {
        const char *name;
        size_t offset;
    } table[] = {
        {"mpg123_init", offsetof(struct Functions, init)},
        {"mpg123_new", offsetof(struct Functions, create)},
        {"mpg123_delete", offsetof(struct Functions, destroy)},
        {"mpg123_decoder", offsetof(struct Functions, decoder)},
        {"mpg123_current_decoder", offsetof(struct Functions, current_decoder)},
        {"mpg123_param", offsetof(struct Functions, param)},
        {"mpg123_format_none", offsetof(struct Functions, format_none)},
        {"mpg123_format", offsetof(struct Functions, format)},
        {"mpg123_rates", offsetof(struct Functions, rates)},
        {"mpg123_open_feed", offsetof(struct Functions, open_feed)},
        {"mpg123_feed", offsetof(struct Functions, feed)},
        {"mpg123_read", offsetof(struct Functions, read)},
        {"mpg123_strerror", offsetof(struct Functions, strerror)},
    };
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i) {
        void *address = Symbol(library, table[i].name);
        if (!address) {
            fprintf(stderr, "libmpg123 lacks %s\n", table[i].name);
            return 0;
        }
        memcpy((char *)&lib + table[i].offset, &address, sizeof address);
    }
    return 1;
}

/* Feeds IN in pieces and writes every decoded byte to OUT. */
static int Decode(const char *decoder, long rate, const char *in, const char *out) {
    FILE *source = fopen(in, "rb");
    FILE *sink = source ? fopen(out, "wb") : NULL;
    mpg123_handle *handle = sink ? lib.create(decoder, NULL) : NULL;
    int ok = handle != NULL;
    if (ok) {
        const long *rates;
        size_t count;
        lib.rates(&rates, &count);
        lib.param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
        lib.format_none(handle);
        if (rate > 0) {
            lib.format(handle, rate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
            lib.param(handle, MPG123_FORCE_RATE, rate, 0);
            lib.param(handle, MPG123_ADD_FLAGS, MPG123_FORCE_STEREO, 0);
        } else {
            for (size_t i = 0; i < count; ++i)
                lib.format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        }
        ok = lib.open_feed(handle) == MPG123_OK;
        if (ok) fprintf(stderr, "%s: decoder %s\n", in, lib.current_decoder(handle));
    }
    static unsigned char input[16384], output[65536];
    int fed_all = 0;
    while (ok) {
        size_t done = 0;
        int status = lib.read(handle, output, sizeof output, &done);
        if (done && fwrite(output, 1, done, sink) != done) ok = 0;
        if (status == MPG123_NEED_MORE) {
            if (fed_all) break;
            size_t got = fread(input, 1, sizeof input, source);
            if (got == 0) {
                fed_all = 1;
                continue;
            }
            if (lib.feed(handle, input, got) != MPG123_OK) ok = 0;
        } else if (status == MPG123_DONE) {
            break;
        } else if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
            fprintf(stderr, "%s: %s\n", in, lib.strerror(handle));
            ok = 0;
        }
    }
    if (handle) lib.destroy(handle);
    if (sink && fclose(sink) != 0) ok = 0;
    if (source) fclose(source);
    if (!ok) fprintf(stderr, "%s: not decoded\n", in);
    return ok;
}

int main(int argc, char **argv) {
    const char *decoder = NULL;
    long rate = 0;
    int first = 1;
    for (; first + 1 < argc && argv[first][0] == '-'; first += 2) {
        if (strcmp(argv[first], "-d") == 0) {
            decoder = argv[first + 1];
        } else if (strcmp(argv[first], "-r") == 0) {
            rate = strtol(argv[first + 1], NULL, 10);
            if (rate <= 0) first = argc;
        } else {
            first = argc;
        }
    }
    if (argc - first < 2 || (argc - first) % 2 != 0) {
        fprintf(stderr, "usage: decode_pcm [-d DECODER] [-r RATE] IN OUT [IN OUT]...\n");
        return 2;
    }
    Library library = OpenLibrary();
    if (!library) {
        fprintf(stderr, "libmpg123 not found\n");
        return 3;
    }
    int status = 3;
    if (LoadFunctions(library) && lib.init() == MPG123_OK) {
        status = 0;
        for (int i = first; i < argc; i += 2)
            if (!Decode(decoder, rate, argv[i], argv[i + 1])) status = 1;
    }
    CloseLibrary(library);
    return status;
}
