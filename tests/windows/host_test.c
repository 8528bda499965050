/*
 * host_test.c: mp3wave.dll driven as a Windows host drives it.
 *
 *   mp3wave_host_test DATA_FOLDER WORK_FOLDER [own|system]
 *
 * Loads mp3wave.dll with LoadLibrary and finds the eight functions and the
 * five UTF-16 twins with GetProcAddress; checks the export and import tables
 * of the loaded image and, on x86, that the functions clean their own
 * arguments off the stack (__stdcall); then runs both converters on real
 * files, checks the WAVE layout and compares the PCM with a reference decode;
 * polls the progress and stops a conversion from a second thread; checks the
 * estimates and the probes; and names files in six scripts, in a Hangul
 * folder, by a path of over 300 characters and in a UTF-8 list file through
 * the twins, whose answers must be those of the ANSI functions for the same
 * bytes; then, from the work folder, list lines at the 259-byte limit and
 * device names and "+" in ANSI names, which must be taken as the twins take
 * them.
 *
 * "own": the codec engine decodes with the library's own decoder, gapless:
 * its output lines up with the reference from the first frame and ends with
 * it. "system": it decodes with a codec of the system, which keeps the
 * encoder's delay in front, and only the loading, the codec engine's
 * conversions and the probes are checked. Without either, any decoder.
 *
 * DATA_FOLDER holds NAME.mp3 with its reference decode NAME.pcm (raw 16-bit
 * little-endian samples, encoder delay and padding removed) for each file of
 * the conversion table, cbr128_plain.mp3 and plain_twice.mp3 (the same twice)
 * with plain_twice.pcm for the list file, and long.mp3 for the stop test. WORK_FOLDER is an
 * empty folder for the outputs and the files made here. Prints one line per
 * failed check; exits 0 when every check passed, 1 otherwise.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "mp3wave.h" /* the status numbers only; the functions come from GetProcAddress */
#include "read_whole_file.h"

/* ---- The thirteen functions, with the convention a host declares them with ---- */

typedef uint16_t(__stdcall* ConvertFn)(const char* source, const char* output);
typedef uint32_t(__stdcall* EstimateFn)(const char* path);
typedef int32_t(__stdcall* ProbeFn)(const char* path);
typedef int32_t(__stdcall* CodecFoundFn)(void);
typedef uint16_t(__stdcall* StatusFn)(void);
typedef void(__stdcall* StopFn)(void);
typedef uint16_t(__stdcall* ConvertWFn)(const wchar_t* source, const wchar_t* output);
typedef uint32_t(__stdcall* EstimateWFn)(const wchar_t* path);
typedef int32_t(__stdcall* ProbeWFn)(const wchar_t* path);

static struct {
    ConvertFn ConvertMP3FileIntoWave;
    ConvertFn ConvertMP3FileIntoWaveUsingWMA;
    EstimateFn GetLengthOfMp3File;
    EstimateFn GetBitRateOfMp3File;
    ProbeFn IsConversionPossible;
    CodecFoundFn IsMP3CodecFound;
    StatusFn GetStatus;
    StopFn StopConversion;
    ConvertWFn ConvertMP3FileIntoWaveW;
    ConvertWFn ConvertMP3FileIntoWaveUsingWMAW;
    EstimateWFn GetLengthOfMp3FileW;
    EstimateWFn GetBitRateOfMp3FileW;
    ProbeWFn IsConversionPossibleW;
} dll;

#define EXPORT_COUNT 13
static const char* const kExportNames[EXPORT_COUNT] = {"ConvertMP3FileIntoWave",
                                                       "ConvertMP3FileIntoWaveUsingWMA",
                                                       "GetLengthOfMp3File",
                                                       "GetBitRateOfMp3File",
                                                       "IsConversionPossible",
                                                       "IsMP3CodecFound",
                                                       "GetStatus",
                                                       "StopConversion",
                                                       "ConvertMP3FileIntoWaveW",
                                                       "ConvertMP3FileIntoWaveUsingWMAW",
                                                       "GetLengthOfMp3FileW",
                                                       "GetBitRateOfMp3FileW",
                                                       "IsConversionPossibleW"};

/* ---- Checks ------------------------------------------------------------------- */

static int failures;
static const char* current_group = "";

static void Fail(const char* fmt, ...) {
    va_list args;
    ++failures;
    printf("FAIL [%s] ", current_group);
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
}

#define EXPECT_EQ_U(actual, expected, what)                                                        \
    do {                                                                                           \
        unsigned long long a_ = (unsigned long long)(actual), e_ = (unsigned long long)(expected); \
        if (a_ != e_) Fail("%s: got %llu, expected %llu", (what), a_, e_);                         \
    } while (0)

static void Group(const char* name) {
    current_group = name;
    printf("-- %s\n", name);
    fflush(stdout);
}

/* ---- Paths and files ------------------------------------------------------------ */

static char data_dir[MAX_PATH];
static char work_dir[MAX_PATH];

/* folder\name into a buffer of MAX_PATH bytes. */
static const char* JoinPath(char* out, const char* folder, const char* name) {
    snprintf(out, MAX_PATH, "%s\\%s", folder, name);
    return out;
}

static int FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

static int WriteWholeFile(const char* path, const void* bytes, size_t size) {
    FILE* f = fopen(path, "wb");
    int ok;
    if (f == NULL) return 0;
    ok = fwrite(bytes, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

static uint16_t Le16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static uint32_t Le32(const unsigned char* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* ---- The loaded image ------------------------------------------------------------- */

static const void* ImageDirectory(HMODULE module, int entry, DWORD* size) {
    const BYTE* base = (const BYTE*)module;
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY* dir = &nt->OptionalHeader.DataDirectory[entry];
    *size = dir->Size;
    return dir->VirtualAddress != 0 ? base + dir->VirtualAddress : NULL;
}

/* Exactly the thirteen names, undecorated, and nothing else. */
static void CheckExportTable(HMODULE module) {
    const BYTE* base = (const BYTE*)module;
    DWORD size;
    const IMAGE_EXPORT_DIRECTORY* exports = (const IMAGE_EXPORT_DIRECTORY*)ImageDirectory(
        module, IMAGE_DIRECTORY_ENTRY_EXPORT, &size);
    const DWORD* names;
    DWORD i;
    int k;
    if (exports == NULL) {
        Fail("no export table");
        return;
    }
    EXPECT_EQ_U(exports->NumberOfNames, EXPORT_COUNT, "exported names");
    EXPECT_EQ_U(exports->NumberOfFunctions, EXPORT_COUNT, "exported functions");
    names = (const DWORD*)(base + exports->AddressOfNames);
    for (i = 0; i < exports->NumberOfNames; ++i) {
        const char* name = (const char*)(base + names[i]);
        int known = 0;
        for (k = 0; k < EXPORT_COUNT; ++k) known |= strcmp(name, kExportNames[k]) == 0;
        if (!known) Fail("unexpected export \"%s\"", name);
    }
}

/* Only system DLLs: the compiler's runtime is linked in. */
static void CheckImportTable(HMODULE module) {
    static const char* const allowed[] = {"kernel32.dll", "msvcrt.dll", "winmm.dll",
                                          "msacm32.dll",  "ole32.dll",  "wmvcore.dll"};
    const BYTE* base = (const BYTE*)module;
    DWORD size;
    const IMAGE_IMPORT_DESCRIPTOR* imports = (const IMAGE_IMPORT_DESCRIPTOR*)ImageDirectory(
        module, IMAGE_DIRECTORY_ENTRY_IMPORT, &size);
    size_t k;
    if (imports == NULL) {
        Fail("no import table");
        return;
    }
    for (; imports->Name != 0; ++imports) {
        const char* name = (const char*)(base + imports->Name);
        int known = 0;
        for (k = 0; k < sizeof allowed / sizeof allowed[0]; ++k) known |= lstrcmpiA(name, allowed[k]) == 0;
        if (!known) Fail("imports %s, which is not a system DLL", name);
    }
}

#if defined(__i386__)
/* How far the stack pointer moved over a call of a one-argument function: 0
 * when the callee removed its argument (__stdcall), -4 when it left it to the
 * caller (__cdecl). The stack pointer is put back either way. */
static long StackDriftOverCall(void* function, const void* argument) {
    long drift;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %2\n\t"
        "call *%1\n\t"
        "movl %%esp, %0\n\t"
        "subl %%esi, %0\n\t"
        "movl %%esi, %%esp\n\t"
        : "=&r"(drift)
        : "r"(function), "g"(argument)
        : "eax", "ecx", "edx", "esi", "memory", "cc");
    return drift;
}
#endif

static void CheckCallingConvention(void) {
#if defined(__i386__)
    long drift = StackDriftOverCall((void*)dll.GetBitRateOfMp3File, "missing.mp3");
    if (drift != 0) Fail("GetBitRateOfMp3File left %ld bytes on the stack: not __stdcall", -drift);
    drift = StackDriftOverCall((void*)dll.GetBitRateOfMp3FileW, L"missing.mp3");
    if (drift != 0) Fail("GetBitRateOfMp3FileW left %ld bytes on the stack: not __stdcall", -drift);
#endif
}

/* ---- WAVE files ------------------------------------------------------------------------ */

struct PcmFormat {
    uint16_t wFormatTag, nChannels;
    uint32_t nSamplesPerSec, nAvgBytesPerSec;
    uint16_t nBlockAlign, wBitsPerSample;
};

struct Wave {
    unsigned char* bytes;
    size_t size;
    struct PcmFormat format; /* the first 16 bytes of "fmt " */
    const unsigned char* fmt;
    uint32_t fmt_size;
    const unsigned char* fact;
    uint32_t fact_size;
    const int16_t* samples;
    size_t frames;
};

/* Walks RIFF "WAVE" and checks that the chunks are exactly `expected` (ids in
 * order, then NULL), that every size fits and that the RIFF size is the file's.
 * Fills `wave` from "fmt " and "data". */
static int ParseWave(const char* path, const char* const* expected, struct Wave* wave) {
    size_t pos = 12;
    int index = 0;
    memset(wave, 0, sizeof *wave);
    wave->bytes = ReadWholeFile(path, &wave->size);
    if (wave->bytes == NULL) {
        Fail("%s: cannot be read", path);
        return 0;
    }
    if (wave->size < 12 || memcmp(wave->bytes, "RIFF", 4) != 0 || memcmp(wave->bytes + 8, "WAVE", 4) != 0) {
        Fail("%s: not a RIFF WAVE file", path);
        return 0;
    }
    EXPECT_EQ_U(Le32(wave->bytes + 4), wave->size - 8, "RIFF size");
    while (pos + 8 <= wave->size) {
        const unsigned char* chunk = wave->bytes + pos;
        uint32_t size = Le32(chunk + 4);
        if (expected[index] == NULL || memcmp(chunk, expected[index], 4) != 0) {
            Fail("%s: chunk %d is \"%.4s\", expected \"%s\"", path, index, (const char*)chunk,
                 expected[index] != NULL ? expected[index] : "(end of file)");
            return 0;
        }
        if (size > wave->size - pos - 8) {
            Fail("%s: chunk \"%.4s\" of %lu bytes runs past the end", path, (const char*)chunk, (unsigned long)size);
            return 0;
        }
        if (memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) {
                Fail("%s: \"fmt \" holds %lu bytes", path, (unsigned long)size);
                return 0;
            }
            wave->fmt = chunk + 8;
            wave->fmt_size = size;
            wave->format.wFormatTag = Le16(chunk + 8);
            wave->format.nChannels = Le16(chunk + 10);
            wave->format.nSamplesPerSec = Le32(chunk + 12);
            wave->format.nAvgBytesPerSec = Le32(chunk + 16);
            wave->format.nBlockAlign = Le16(chunk + 20);
            wave->format.wBitsPerSample = Le16(chunk + 22);
        } else if (memcmp(chunk, "fact", 4) == 0) {
            wave->fact = chunk + 8;
            wave->fact_size = size;
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (wave->format.nBlockAlign == 0 || size % wave->format.nBlockAlign != 0) {
                Fail("%s: \"data\" of %lu bytes is not whole frames", path, (unsigned long)size);
                return 0;
            }
            wave->samples = (const int16_t*)(chunk + 8);
            wave->frames = size / wave->format.nBlockAlign;
        }
        pos += 8 + size + (size & 1);
        ++index;
    }
    if (pos != wave->size || expected[index] != NULL) {
        Fail("%s: chunks end at %lu of %lu bytes, after %d chunks", path, (unsigned long)pos, (unsigned long)wave->size,
             index);
        return 0;
    }
    return 1;
}

/* The decoded samples against the reference: the output may begin with up to
 * `max_lead` frames that the reference lacks (a decoder that keeps the
 * encoder delay), and may end up to `max_tail` frames past it (one that keeps
 * the padding); every frame that both hold agrees within 2 LSB. Returns the
 * lead found, or -1 when none lines the two up. */
static long ComparePcm(const char* what, const int16_t* out, size_t out_frames, const int16_t* ref, size_t ref_frames,
                       int channels, size_t max_lead, size_t max_tail) {
    const size_t probe = ref_frames < 4096 ? ref_frames : 4096;
    size_t lead, i, overlap, worst_at = 0, mismatches = 0;
    int worst = 0;
    for (lead = 0; lead <= max_lead && lead + probe <= out_frames; ++lead) {
        for (i = 0; i < probe * channels; ++i)
            if (abs(out[lead * channels + i] - ref[i]) > 2) break;
        if (i == probe * channels) break;
    }
    if (lead > max_lead || lead + probe > out_frames) {
        Fail("%s: no lead of 0 to %lu frames lines the output (%lu frames) up with the reference (%lu frames)", what,
             (unsigned long)max_lead, (unsigned long)out_frames, (unsigned long)ref_frames);
        return -1;
    }
    overlap = out_frames - lead < ref_frames ? out_frames - lead : ref_frames;
    for (i = 0; i < overlap * channels; ++i) {
        int d = abs(out[lead * channels + i] - ref[i]);
        if (d > 2) ++mismatches;
        if (d > worst) {
            worst = d;
            worst_at = i / channels;
        }
    }
    printf("   %s: %lu frames, lead %lu, reference %lu frames, largest difference %d LSB\n", what,
           (unsigned long)out_frames, (unsigned long)lead, (unsigned long)ref_frames, worst);
    if (mismatches != 0)
        Fail("%s: %lu samples differ by more than 2 LSB (largest %d at frame %lu)", what, (unsigned long)mismatches,
             worst, (unsigned long)worst_at);
    if (out_frames - lead < ref_frames)
        Fail("%s: %lu frames of the reference missing at the end", what,
             (unsigned long)(ref_frames - (out_frames - lead)));
    else if (out_frames - lead - ref_frames > max_tail)
        Fail("%s: %lu frames past the reference", what, (unsigned long)(out_frames - lead - ref_frames));
    return (long)lead;
}

/* ---- Conversions ------------------------------------------------------------------------- */

enum Engine { kCodecManager, kMediaRuntime };
static const char* const kEngineNames[2] = {"codec manager", "media runtime"};

/* The decoder the codec engine is to decode with (see the usage above). */
enum Decoder { kAnyDecoder, kOwnDecoder, kSystemDecoder };
static enum Decoder codec_decoder = kAnyDecoder;

static ConvertFn Converter(enum Engine engine) {
    return engine == kCodecManager ? dll.ConvertMP3FileIntoWave : dll.ConvertMP3FileIntoWaveUsingWMA;
}

struct Fixture {
    const char* name; /* NAME.mp3 and NAME.pcm in the data folder */
    int channels;
    uint32_t rate;
    size_t samples_per_frame;
};

static const struct Fixture kFixtures[] = {
    {"cbr128_tagged", 2, 44100, 1152}, /* ID3v2 tag, LAME tag frame, MPEG-1 */
    {"vbr_mpeg2_mono", 1, 22050, 576}, /* Xing tag, MPEG-2 VBR, mono */
    {"sample", 2, 44100, 1152},        /* the bundled sample */
    {"large_tag", 2, 44100, 1152},     /* a 300 KiB ID3v2 tag of noise before cbr128_tagged */
};

/* Converts `source` with `engine` and checks the output against the
 * fixture's format and reference decode. */
static void CheckConversionOf(enum Engine engine, const char* source, const struct Fixture* fixture, const char* what) {
    static const char* const codec_chunks[] = {"fmt ", "fact", "data", NULL};
    static const char* const media_chunks[] = {"fmt ", "data", NULL};
    char output[MAX_PATH], reference[MAX_PATH], name[64];
    struct Wave wave;
    unsigned char* ref;
    size_t ref_size;
    uint16_t status;
    uint32_t k;

    snprintf(name, sizeof name, "%s.pcm", fixture->name);
    JoinPath(reference, data_dir, name);
    snprintf(name, sizeof name, "%s_%d.wav", fixture->name, (int)engine);
    JoinPath(output, work_dir, name);

    status = Converter(engine)(source, output);
    if (status != MP3WAVE_OK) {
        Fail("%s: status %u", what, status);
        return;
    }
    if (!ParseWave(output, engine == kCodecManager ? codec_chunks : media_chunks, &wave)) {
        free(wave.bytes);
        return;
    }
    EXPECT_EQ_U(wave.format.wFormatTag, 1, "format tag (PCM)");
    EXPECT_EQ_U(wave.format.nChannels, fixture->channels, "channels");
    EXPECT_EQ_U(wave.format.nSamplesPerSec, fixture->rate, "sample rate");
    EXPECT_EQ_U(wave.format.wBitsPerSample, 16, "bits per sample");
    EXPECT_EQ_U(wave.format.nBlockAlign, 2 * fixture->channels, "block alignment");
    EXPECT_EQ_U(wave.format.nAvgBytesPerSec, 2u * fixture->channels * fixture->rate, "bytes per second");
    if (engine == kCodecManager) {
        /* The codec manager's largest format record: the PCM header (cbSize
         * 0), then zeros; "fact" holds 0. */
        if (wave.fmt_size < 18) Fail("%s: \"fmt \" holds %lu bytes", what, (unsigned long)wave.fmt_size);
        for (k = 16; k < wave.fmt_size; ++k)
            if (wave.fmt[k] != 0) Fail("%s: \"fmt \" byte %lu is not 0", what, (unsigned long)k);
        EXPECT_EQ_U(wave.fact_size, 4, "\"fact\" size");
        if (wave.fact_size == 4) EXPECT_EQ_U(Le32(wave.fact), 0, "\"fact\" value");
    } else {
        EXPECT_EQ_U(wave.fmt_size, 18, "\"fmt \" size");
    }

    ref = ReadWholeFile(reference, &ref_size);
    if (ref == NULL || ref_size == 0) {
        Fail("%s: reference %s cannot be read", what, reference);
    } else {
        /* A decoder that keeps what the encoder's tag says to trim puts the
         * info frame (decoded as silence) and the encoder and decoder delay
         * (1105 samples with LAME) in front, and the padding (under a frame
         * and the delay) behind. */
        size_t slack = fixture->samples_per_frame + 1152, ref_frames = ref_size / (2u * fixture->channels);
        long lead = ComparePcm(what, wave.samples, wave.frames, (const int16_t*)ref, ref_frames, fixture->channels,
                               slack, slack);
        if (engine == kCodecManager && lead >= 0 && codec_decoder == kOwnDecoder &&
            (lead != 0 || wave.frames != ref_frames))
            Fail(
                "%s: %lu frames from frame %ld of the output, not the reference's %lu from its first: not the "
                "library's gapless decoder",
                what, (unsigned long)wave.frames, lead, (unsigned long)ref_frames);
        if (engine == kCodecManager && lead == 0 && codec_decoder == kSystemDecoder)
            Fail(
                "%s: the output lines up with the reference from its first frame: not the system's codec, which "
                "keeps the encoder delay",
                what);
    }
    free(ref);
    free(wave.bytes);
}

static void CheckConversion(enum Engine engine, const struct Fixture* fixture) {
    char source[MAX_PATH], name[64], what[128];
    snprintf(what, sizeof what, "%s, %s", kEngineNames[engine], fixture->name);
    snprintf(name, sizeof name, "%s.mp3", fixture->name);
    CheckConversionOf(engine, JoinPath(source, data_dir, name), fixture, what);
}

/* "@" and a list file: the first file whole, then each later file from the
 * first file's size on. plain_twice.mp3 is cbr128_plain.mp3 twice, so the
 * stream is the same two copies and its reference is plain_twice.pcm. */
static void CheckListConversion(void) {
    static const struct Fixture twice = {"plain_twice", 2, 44100, 1152};
    char list[MAX_PATH], source[MAX_PATH + 1], text[2 * MAX_PATH + 8];
    int length = snprintf(text, sizeof text, "%s\\cbr128_plain.mp3\r\n%s\\plain_twice.mp3\r\n", data_dir, data_dir);
    if (!WriteWholeFile(JoinPath(list, work_dir, "files.lst"), text, (size_t)length)) {
        Fail("cannot write %s", list);
        return;
    }
    snprintf(source, sizeof source, "@%s", list);
    CheckConversionOf(kMediaRuntime, source, &twice, "media runtime, list file");
}

/* ---- Progress and stop ------------------------------------------------------------------------ */

struct Job {
    ConvertFn convert;
    const char* source;
    const char* output;
    uint16_t status;
};

static DWORD WINAPI RunJob(LPVOID argument) {
    struct Job* job = (struct Job*)argument;
    job->status = job->convert(job->source, job->output);
    return 0;
}

/* Runs a long conversion on a worker thread, polls GetStatus until this
 * conversion has published a share between 5 and 90, then stops it: it must
 * end with 431 and leave no output. The published values never go down. */
static void CheckProgressAndStop(enum Engine engine) {
    char source[MAX_PATH], output[MAX_PATH], name[64];
    struct Job job;
    HANDLE thread;
    uint16_t before = dll.GetStatus(), last = before, value;
    int changed = 0, stopped = 0;
    DWORD wait;

    snprintf(name, sizeof name, "stopped_%d.wav", (int)engine);
    job.convert = Converter(engine);
    job.source = JoinPath(source, data_dir, "long.mp3");
    job.output = JoinPath(output, work_dir, name);
    job.status = 0xFFFF;
    thread = CreateThread(NULL, 0, RunJob, &job, 0, NULL);
    if (thread == NULL) {
        Fail("%s: no worker thread", kEngineNames[engine]);
        return;
    }
    while (WaitForSingleObject(thread, 1) == WAIT_TIMEOUT) {
        value = dll.GetStatus();
        if (value == last) continue;
        if (changed && value < last) Fail("%s: progress went back from %u to %u", kEngineNames[engine], last, value);
        changed = 1;
        last = value;
        if (value >= 5 && value <= 90) {
            dll.StopConversion();
            stopped = 1;
            break;
        }
    }
    wait = WaitForSingleObject(thread, 60000);
    CloseHandle(thread);
    if (wait != WAIT_OBJECT_0) {
        /* The worker still uses `job`; nothing sound is left to do. */
        Fail("%s: the stopped conversion did not end within 60 s", kEngineNames[engine]);
        fflush(stdout);
        ExitProcess(1);
    }
    printf("   %s: stopped at %u%%, status %u\n", kEngineNames[engine], last, job.status);
    if (!stopped) {
        Fail("%s: the conversion ended (status %u) before it published a share between 5 and 90 (last %u)",
             kEngineNames[engine], job.status, last);
        return;
    }
    EXPECT_EQ_U(job.status, MP3WAVE_E_STOPPED, "status of the stopped conversion");
    if (FileExists(output)) Fail("%s: the stopped conversion left %s", kEngineNames[engine], output);
}

/* ---- Statuses for bad input ----------------------------------------------------------------------- */

/* Inputs that no engine converts, in the work folder. */
static void MakeBadInputs(void) {
    static const char kText[] = "This is a list of songs, not an MP3 file.\r\n";
    char path[MAX_PATH];
    if (!WriteWholeFile(JoinPath(path, work_dir, "empty.mp3"), "", 0) ||
        !WriteWholeFile(JoinPath(path, work_dir, "notes.mp3"), kText, sizeof kText - 1))
        Fail("cannot write the input files");
}

static void CheckBadInput(enum Engine engine, const char* good_source) {
    char missing[MAX_PATH], empty[MAX_PATH], text[MAX_PATH], output[MAX_PATH], no_folder[MAX_PATH];
    const struct {
        const char* label;
        const char* source;
        const char* output;
        uint16_t status[2]; /* codec manager, media runtime */
    } cases[] = {
        {"no source", NULL, output, {407, 407}},
        {"empty source path", "", output, {407, 407}},
        {"no source and empty output", NULL, "", {407, 407}},
        {"no output", good_source, NULL, {408, 408}},
        {"empty output path", good_source, "", {408, 408}},
        {"output in a missing folder", good_source, no_folder, {408, 408}},
        {"missing source", missing, output, {407, 441}},
        {"empty source", empty, output, {407, 441}},
        {"text source", text, output, {439, 441}},
    };
    size_t i;

    JoinPath(missing, work_dir, "missing.mp3");
    JoinPath(empty, work_dir, "empty.mp3");
    JoinPath(text, work_dir, "notes.mp3");
    JoinPath(output, work_dir, "bad.wav");
    JoinPath(no_folder, work_dir, "no such folder\\out.wav");
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        uint16_t status = Converter(engine)(cases[i].source, cases[i].output);
        if (status != cases[i].status[engine])
            Fail("%s, %s: status %u, expected %u", kEngineNames[engine], cases[i].label, status,
                 cases[i].status[engine]);
        if (FileExists(output)) {
            Fail("%s, %s: left an output file", kEngineNames[engine], cases[i].label);
            DeleteFileA(output);
        }
    }
}

/* ---- Estimates and probes ---------------------------------------------------------------------------- */

/* A file of `size` bytes: `tag` bytes of ID3v2 tag (none when 0), the four
 * header bytes, zeros. */
static int MakeHeaderFile(const char* path, size_t size, size_t tag, const unsigned char header[4]) {
    unsigned char* bytes = (unsigned char*)calloc(size, 1);
    int ok;
    if (bytes == NULL) return 0;
    if (tag != 0) {
        size_t body = tag - 10;
        memcpy(bytes, "ID3\x03\x00\x00", 6);
        bytes[6] = (unsigned char)((body >> 21) & 0x7F);
        bytes[7] = (unsigned char)((body >> 14) & 0x7F);
        bytes[8] = (unsigned char)((body >> 7) & 0x7F);
        bytes[9] = (unsigned char)(body & 0x7F);
    }
    memcpy(bytes + tag, header, size - tag < 4 ? size - tag : 4);
    ok = WriteWholeFile(path, bytes, size);
    free(bytes);
    return ok;
}

static void CheckEstimates(void) {
    static const struct {
        size_t size, tag;
        unsigned char header[4];
        uint32_t ms, kbps;
    } cases[] = {
        {1000000, 0, {0xFF, 0xFB, 0x90, 0x64}, 61898, 128},     /* MPEG-1 Layer III, 44.1 kHz */
        {1000000, 0, {0xFF, 0xFB, 0x92, 0x64}, 61890, 128},     /* the same with padding */
        {500000, 0, {0xFF, 0xF3, 0xA8, 0xC4}, 41472, 96},       /* MPEG-2, 16 kHz */
        {100000, 0, {0xFF, 0xE3, 0x18, 0xC0}, 97200, 8},        /* MPEG-2.5, 8 kHz */
        {5000000, 4096, {0xFF, 0xFB, 0x90, 0x64}, 309257, 128}, /* behind an ID3v2 tag */
        {4, 0, {0xFF, 0xFB, 0x90, 0x64}, 0, 0},                 /* no position to probe */
    };
    char path[MAX_PATH], name[32];
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        snprintf(name, sizeof name, "estimate_%u.mp3", (unsigned)i);
        JoinPath(path, work_dir, name);
        if (!MakeHeaderFile(path, cases[i].size, cases[i].tag, cases[i].header)) {
            Fail("cannot write %s", path);
            continue;
        }
        EXPECT_EQ_U(dll.GetLengthOfMp3File(path), cases[i].ms, name);
        EXPECT_EQ_U(dll.GetBitRateOfMp3File(path), cases[i].kbps, name);
        DeleteFileA(path);
    }
    JoinPath(path, work_dir, "missing.mp3");
    EXPECT_EQ_U(dll.GetLengthOfMp3File(path), 0, "length of a missing file");
    EXPECT_EQ_U(dll.GetBitRateOfMp3File(path), 0, "bit rate of a missing file");
}

static void CheckProbes(const char* good_source) {
    char path[MAX_PATH];
    EXPECT_EQ_U(dll.IsMP3CodecFound(), 1, "IsMP3CodecFound");
    EXPECT_EQ_U(dll.IsConversionPossible(good_source), 1, "IsConversionPossible of an MP3 file");
    EXPECT_EQ_U(dll.IsConversionPossible(JoinPath(path, work_dir, "notes.mp3")), 0,
                "IsConversionPossible of a text file");
    EXPECT_EQ_U(dll.IsConversionPossible(JoinPath(path, work_dir, "missing.mp3")), 0,
                "IsConversionPossible of a missing file");
}

/* ---- UTF-16 paths ------------------------------------------------------------------------------------------- */

/* File names in six scripts: Japanese, Cyrillic, Greek, Arabic, an emoji (a
 * surrogate pair) and accented Latin letters. */
static const wchar_t* const kUnicodeNames[] = {
    L"\u65E5\u672C\u8A9E\u306E\u6B4C.mp3",                   /* 日本語の歌 */
    L"\u041F\u0435\u0441\u043D\u044F.mp3",                   /* Песня */
    L"\u03A4\u03C1\u03B1\u03B3\u03BF\u03CD\u03B4\u03B9.mp3", /* Τραγούδι */
    L"\u0623\u063A\u0646\u064A\u0629.mp3",                   /* أغنية */
    L"song \U0001F3B5.mp3",                                  /* song 🎵 */
    L"Caf\u00E9 d\u00E9j\u00E0 vu.mp3",                      /* Café déjà vu */
};
/* The output folder's name, in Hangul: 출력 */
static const wchar_t kHangulFolder[] = L"\uCD9C\uB825";

static wchar_t wide_work[MAX_PATH];

/* folder\name in a malloc'd string (any length). */
static wchar_t* JoinWide(const wchar_t* folder, const wchar_t* name) {
    size_t length = wcslen(folder) + 1 + wcslen(name) + 1;
    wchar_t* path = (wchar_t*)malloc(length * sizeof(wchar_t));
    if (path != NULL) swprintf(path, length, L"%ls\\%ls", folder, name);
    return path;
}

/* The path with the extended-length prefix, which the wide API needs for
 * folders and files past MAX_PATH here in the test. */
static wchar_t* Extended(const wchar_t* path) {
    size_t length = wcslen(path) + 5;
    wchar_t* extended = (wchar_t*)malloc(length * sizeof(wchar_t));
    if (extended != NULL) swprintf(extended, length, L"\\\\?\\%ls", path);
    return extended;
}

static unsigned char* ReadWholeFileW(const wchar_t* path, size_t* size) {
    wchar_t* extended = Extended(path);
    HANDLE file = extended != NULL ? CreateFileW(extended, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, NULL)
                                   : INVALID_HANDLE_VALUE;
    unsigned char* bytes = NULL;
    DWORD high = 0, low, got = 0;
    *size = 0;
    free(extended);
    if (file == INVALID_HANDLE_VALUE) return NULL;
    low = GetFileSize(file, &high);
    if (high == 0 && low != INVALID_FILE_SIZE && (bytes = (unsigned char*)malloc(low + 1)) != NULL) {
        if (ReadFile(file, bytes, low, &got, NULL) && got == low) {
            *size = low;
        } else {
            free(bytes);
            bytes = NULL;
        }
    }
    CloseHandle(file);
    return bytes;
}

static int WriteWholeFileW(const wchar_t* path, const void* bytes, size_t size) {
    wchar_t* extended = Extended(path);
    HANDLE file = extended != NULL
                      ? CreateFileW(extended, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL)
                      : INVALID_HANDLE_VALUE;
    DWORD put = 0;
    int ok;
    free(extended);
    if (file == INVALID_HANDLE_VALUE) return 0;
    ok = WriteFile(file, bytes, (DWORD)size, &put, NULL) && put == size;
    return CloseHandle(file) && ok;
}

static int CopyIntoW(const char* ansi_source, const wchar_t* target) {
    size_t size;
    unsigned char* bytes = ReadWholeFile(ansi_source, &size);
    int ok = bytes != NULL && WriteWholeFileW(target, bytes, size);
    free(bytes);
    return ok;
}

static int FileExistsW(const wchar_t* path) {
    wchar_t* extended = Extended(path);
    int exists = extended != NULL && GetFileAttributesW(extended) != INVALID_FILE_ATTRIBUTES;
    free(extended);
    return exists;
}

/* The output of a W converter against the ANSI converter's output for the
 * same bytes (a file of the work folder): the same bytes, whatever the names. */
static void ExpectSameFile(const wchar_t* output, const char* reference, const char* what) {
    size_t out_size, ref_size;
    unsigned char* out = ReadWholeFileW(output, &out_size);
    unsigned char* ref = ReadWholeFile(reference, &ref_size);
    if (out == NULL) {
        Fail("%s: no output", what);
    } else if (ref == NULL) {
        Fail("%s: the reference %s cannot be read", what, reference);
    } else if (out_size != ref_size || memcmp(out, ref, out_size) != 0) {
        Fail("%s: %lu bytes, not the %lu of the ANSI function's output", what, (unsigned long)out_size,
             (unsigned long)ref_size);
    }
    free(out);
    free(ref);
}

/* The same for an output named in bytes. */
static void ExpectSameFileA(const char* output, const char* reference, const char* what) {
    size_t out_size, ref_size;
    unsigned char* out = ReadWholeFile(output, &out_size);
    unsigned char* ref = ReadWholeFile(reference, &ref_size);
    if (out == NULL) {
        Fail("%s: no output", what);
    } else if (ref == NULL) {
        Fail("%s: the reference %s cannot be read", what, reference);
    } else if (out_size != ref_size || memcmp(out, ref, out_size) != 0) {
        Fail("%s: %lu bytes, not the %lu of %s", what, (unsigned long)out_size, (unsigned long)ref_size, reference);
    }
    free(out);
    free(ref);
}

static ConvertWFn ConverterW(enum Engine engine) {
    return engine == kCodecManager ? dll.ConvertMP3FileIntoWaveW : dll.ConvertMP3FileIntoWaveUsingWMAW;
}

/* The sample under `source` through both W converters into `folder`, each
 * output compared with the ANSI converter's (sample_ENGINE.wav, written by
 * the conversion groups); its estimates and probe against the ANSI ones. */
static void CheckNamedSample(const wchar_t* source, const wchar_t* folder, const char* what) {
    char sample[MAX_PATH], reference[MAX_PATH], name[64], label[160];
    int engine;
    JoinPath(sample, data_dir, "sample.mp3");
    for (engine = kCodecManager; engine <= kMediaRuntime; ++engine) {
        wchar_t* output = JoinWide(folder, L"\uCD9C\uB825 \U0001F3B5.wav");
        uint16_t status;
        snprintf(label, sizeof label, "%s, %s", kEngineNames[engine], what);
        snprintf(name, sizeof name, "sample_%d.wav", engine);
        status = ConverterW((enum Engine)engine)(source, output);
        if (status != MP3WAVE_OK)
            Fail("%s: status %u", label, status);
        else
            ExpectSameFile(output, JoinPath(reference, work_dir, name), label);
        free(output);
    }
    snprintf(label, sizeof label, "%s: length", what);
    EXPECT_EQ_U(dll.GetLengthOfMp3FileW(source), dll.GetLengthOfMp3File(sample), label);
    snprintf(label, sizeof label, "%s: bit rate", what);
    EXPECT_EQ_U(dll.GetBitRateOfMp3FileW(source), dll.GetBitRateOfMp3File(sample), label);
    snprintf(label, sizeof label, "%s: IsConversionPossibleW", what);
    EXPECT_EQ_U(dll.IsConversionPossibleW(source), 1, label);
}

/* Folders under the work folder until the path passes `length` characters;
 * the deepest one, or NULL. */
static wchar_t* MakeLongFolder(size_t length) {
    static const wchar_t kPart[] =
        L"\u0414\u043B\u0438\u043D\u043D\u0430\u044F \u043F\u0430\u043F\u043A\u0430 "
        L"long folder name for a path past MAX_PATH 0123456789";
    wchar_t* folder = JoinWide(wide_work, L"deep");
    while (folder != NULL) {
        wchar_t* extended = Extended(folder);
        int made = extended != NULL && CreateDirectoryW(extended, NULL);
        free(extended);
        if (!made) {
            Fail("cannot make the folder of %lu characters", (unsigned long)wcslen(folder));
            free(folder);
            return NULL;
        }
        if (wcslen(folder) > length) return folder;
        {
            wchar_t* deeper = JoinWide(folder, kPart);
            free(folder);
            folder = deeper;
        }
    }
    return NULL;
}

static void CheckUnicodePaths(void) {
    char list_reference[MAX_PATH];
    wchar_t* hangul = JoinWide(wide_work, kHangulFolder);
    wchar_t* deep = NULL;
    wchar_t* names[sizeof kUnicodeNames / sizeof kUnicodeNames[0]];
    char sample[MAX_PATH], plain[MAX_PATH], twice[MAX_PATH];
    size_t i;
    int engine;

    JoinPath(sample, data_dir, "sample.mp3");
    JoinPath(plain, data_dir, "cbr128_plain.mp3");
    JoinPath(twice, data_dir, "plain_twice.mp3");
    if (hangul == NULL || !CreateDirectoryW(hangul, NULL)) {
        Fail("cannot make the Hangul folder");
        free(hangul);
        return;
    }

    /* A file named in each script, converted into the Hangul folder. */
    for (i = 0; i < sizeof kUnicodeNames / sizeof kUnicodeNames[0]; ++i) {
        char what[64];
        names[i] = JoinWide(wide_work, kUnicodeNames[i]);
        snprintf(what, sizeof what, "file name %u", (unsigned)i);
        if (names[i] == NULL || !CopyIntoW(sample, names[i])) {
            Fail("%s: cannot be written", what);
            continue;
        }
        CheckNamedSample(names[i], hangul, what);
    }

    /* An absolute path of over 300 characters, with and without the prefix;
     * the output goes there too. */
    deep = MakeLongFolder(300);
    if (deep != NULL) {
        wchar_t* source = JoinWide(deep, kUnicodeNames[0]);
        wchar_t* prefixed = source != NULL ? Extended(source) : NULL;
        printf("   a path of %lu characters\n", (unsigned long)(source != NULL ? wcslen(source) : 0));
        if (prefixed == NULL || !CopyIntoW(sample, source)) {
            Fail("cannot write the file in the long folder");
        } else {
            CheckNamedSample(source, deep, "a path past MAX_PATH");
            CheckNamedSample(prefixed, deep, "a path past MAX_PATH with \\\\?\\");
        }
        free(prefixed);
        free(source);
    }

    /* A UTF-8 list file (with a byte-order mark) whose lines name Unicode
     * files, one of them in the long folder: the stream is cbr128_plain.mp3,
     * then plain_twice.mp3 from its second copy on, as the ANSI list of the
     * media-runtime group gave it (plain_twice_1.wav). */
    {
        wchar_t* first = JoinWide(hangul, kUnicodeNames[1]);
        wchar_t* second = JoinWide(deep != NULL ? deep : wide_work, kUnicodeNames[4]);
        wchar_t* list = JoinWide(wide_work, L"\u30EA\u30B9\u30C8.lst"); /* リスト.lst */
        wchar_t* output = JoinWide(hangul, L"\u30EA\u30B9\u30C8.wav");
        if (first != NULL && second != NULL && list != NULL && output != NULL && CopyIntoW(plain, first) &&
            CopyIntoW(twice, second)) {
            char text[4096];
            int length = snprintf(text, sizeof text, "\xEF\xBB\xBF");
            length += WideCharToMultiByte(CP_UTF8, 0, first, -1, text + length, (int)sizeof text - length - 4, NULL,
                                          NULL) -
                      1;
            length += snprintf(text + length, sizeof text - (size_t)length, "\r\n");
            length += WideCharToMultiByte(CP_UTF8, 0, second, -1, text + length, (int)sizeof text - length - 4, NULL,
                                          NULL) -
                      1;
            length += snprintf(text + length, sizeof text - (size_t)length, "\r\n");
            if (WriteWholeFileW(list, text, (size_t)length)) {
                size_t size = wcslen(list) + 2;
                wchar_t* source = (wchar_t*)malloc(size * sizeof(wchar_t));
                uint16_t status;
                swprintf(source, size, L"@%ls", list);
                status = dll.ConvertMP3FileIntoWaveUsingWMAW(source, output);
                if (status != MP3WAVE_OK)
                    Fail("UTF-8 list file: status %u", status);
                else
                    ExpectSameFile(output, JoinPath(list_reference, work_dir, "plain_twice_1.wav"), "UTF-8 list file");
                free(source);
            } else {
                Fail("cannot write the list file");
            }
        } else {
            Fail("cannot write the listed files");
        }
        free(first);
        free(second);
        free(list);
        free(output);
    }

    /* What is not there: the statuses and answers of the ANSI functions. */
    {
        wchar_t* missing = JoinWide(hangul, L"\u65E0.mp3");
        wchar_t* output = JoinWide(hangul, L"missing.wav");
        for (engine = kCodecManager; engine <= kMediaRuntime; ++engine) {
            EXPECT_EQ_U(ConverterW((enum Engine)engine)(missing, output), engine == kCodecManager ? 407 : 441,
                        "W converter, missing source");
            EXPECT_EQ_U(ConverterW((enum Engine)engine)(NULL, output), 407, "W converter, no source");
            EXPECT_EQ_U(ConverterW((enum Engine)engine)(L"", output), 407, "W converter, empty source");
            EXPECT_EQ_U(ConverterW((enum Engine)engine)(names[0], L""), 408, "W converter, empty output");
            if (FileExistsW(output)) Fail("a failed W conversion left its output");
        }
        EXPECT_EQ_U(dll.GetLengthOfMp3FileW(missing), 0, "GetLengthOfMp3FileW of a missing file");
        EXPECT_EQ_U(dll.GetBitRateOfMp3FileW(NULL), 0, "GetBitRateOfMp3FileW without a path");
        EXPECT_EQ_U(dll.IsConversionPossibleW(missing), 0, "IsConversionPossibleW of a missing file");
        free(missing);
        free(output);
    }

    for (i = 0; i < sizeof kUnicodeNames / sizeof kUnicodeNames[0]; ++i) free(names[i]);
    free(deep);
    free(hangul);
}

/* ---- Names the ANSI functions take as the W twins do ------------------------------------------ */

/* A list line of a path of exactly 259 bytes, then its line break, names that
 * file; a longer line refuses the list and is never read as two paths. The
 * current folder is the work folder, so the relative rest of a long line would
 * name a file of its own there. */
static void CheckListLineLengths(void) {
    char plain[MAX_PATH], twice[MAX_PATH], path259[MAX_PATH], name[MAX_PATH], list[MAX_PATH], source[MAX_PATH + 1];
    char output[MAX_PATH], reference[MAX_PATH], text[2 * MAX_PATH + 64];
    size_t prefix = strlen(work_dir) + 1, size;
    unsigned char* bytes;
    int length, ok;
    JoinPath(plain, data_dir, "cbr128_plain.mp3");
    JoinPath(twice, data_dir, "plain_twice.mp3");
    if (prefix + 5 > 259) {
        Fail("the work folder's path is too long for a path of 259 bytes in it");
        return;
    }
    memset(name, 'p', 259 - prefix - 4);
    snprintf(name + (259 - prefix - 4), 5, ".mp3");
    JoinPath(path259, work_dir, name);
    bytes = ReadWholeFile(plain, &size);
    ok = bytes != NULL && WriteWholeFile(path259, bytes, size);
    free(bytes);
    bytes = ReadWholeFile(twice, &size);
    ok = ok && bytes != NULL && WriteWholeFile(JoinPath(name, work_dir, "plain_twice.mp3"), bytes, size);
    free(bytes);
    if (!ok || strlen(path259) != 259) {
        Fail("cannot write the file of a 259-byte path");
        return;
    }
    JoinPath(reference, work_dir, "plain_twice_1.wav");
    JoinPath(output, work_dir, "long_line.wav");

    length = snprintf(text, sizeof text, "%s\r\n%s\r\n", path259, twice);
    if (!WriteWholeFile(JoinPath(list, work_dir, "line259.lst"), text, (size_t)length)) Fail("cannot write %s", list);
    snprintf(source, sizeof source, "@%s", list);
    EXPECT_EQ_U(dll.ConvertMP3FileIntoWaveUsingWMA(source, output), 0, "a list line of 259 bytes, then CR LF");
    ExpectSameFileA(output, reference, "a list line of 259 bytes");
    DeleteFileA(output);

    /* 274 bytes: the 259-byte path, then the name of a file in the current folder. */
    length = snprintf(text, sizeof text, "%splain_twice.mp3\r\n", path259);
    if (!WriteWholeFile(JoinPath(list, work_dir, "line274.lst"), text, (size_t)length)) Fail("cannot write %s", list);
    snprintf(source, sizeof source, "@%s", list);
    EXPECT_EQ_U(dll.ConvertMP3FileIntoWaveUsingWMA(source, output), MP3WAVE_E_MEDIA_OPEN, "a list line of 274 bytes");
    if (FileExists(output)) Fail("a list line of 274 bytes: an output was left");
}

/* Device names, alone and in a folder, take the sample's conversion as the W
 * twins do; a "+" in a file name is one of its characters, in an output and
 * in a source alike (the multimedia file functions would read "x.mem+y.wav"
 * as a file inside another). The current folder is the work folder. */
static void CheckNamesAsTheTwinsTakeThem(const char* good_source) {
    static const struct {
        const char* name;
        const wchar_t* wide;
        int converts; /* 0: only the same answer as the twin's */
    } kDevices[] = {
        {"NUL", L"NUL", 1},
        {"o\\nul.wav", L"o\\nul.wav", 1},
        {"COM1", L"COM1", 0},
    };
    char plus_source[MAX_PATH], plus_output[MAX_PATH], reference[MAX_PATH], name[64], what[128];
    wchar_t wide_source[MAX_PATH];
    size_t i, size;
    unsigned char* bytes;
    int engine;

    MultiByteToWideChar(CP_ACP, 0, good_source, -1, wide_source, MAX_PATH);
    if (!CreateDirectoryA("o", NULL)) Fail("cannot make the folder o");
    for (engine = kCodecManager; engine <= kMediaRuntime; ++engine) {
        for (i = 0; i < sizeof kDevices / sizeof kDevices[0]; ++i) {
            uint16_t ansi = Converter((enum Engine)engine)(good_source, kDevices[i].name);
            uint16_t wide = ConverterW((enum Engine)engine)(wide_source, kDevices[i].wide);
            printf("   %s, output %s: %u, W twin %u\n", kEngineNames[engine], kDevices[i].name, ansi, wide);
            snprintf(what, sizeof what, "%s, output %s: the ANSI function's status", kEngineNames[engine],
                     kDevices[i].name);
            EXPECT_EQ_U(ansi, wide, what);
            snprintf(what, sizeof what, "%s, output %s: status", kEngineNames[engine], kDevices[i].name);
            if (kDevices[i].converts) EXPECT_EQ_U(ansi, MP3WAVE_OK, what);
        }
    }

    bytes = ReadWholeFile(good_source, &size);
    if (bytes == NULL || !WriteWholeFile(JoinPath(plus_source, work_dir, "x.mem+y.mp3"), bytes, size)) {
        Fail("cannot write x.mem+y.mp3");
        free(bytes);
        return;
    }
    free(bytes);
    for (engine = kCodecManager; engine <= kMediaRuntime; ++engine) {
        snprintf(name, sizeof name, "sample_%d.wav", engine);
        JoinPath(reference, work_dir, name);
        JoinPath(plus_output, work_dir, "x.mem+y.wav");
        snprintf(what, sizeof what, "%s, output x.mem+y.wav", kEngineNames[engine]);
        EXPECT_EQ_U(Converter((enum Engine)engine)(good_source, plus_output), MP3WAVE_OK, what);
        ExpectSameFileA(plus_output, reference, what);
        DeleteFileA(plus_output);
        JoinPath(plus_output, work_dir, "plus.wav");
        snprintf(what, sizeof what, "%s, source x.mem+y.mp3", kEngineNames[engine]);
        EXPECT_EQ_U(Converter((enum Engine)engine)(plus_source, plus_output), MP3WAVE_OK, what);
        ExpectSameFileA(plus_output, reference, what);
        DeleteFileA(plus_output);
    }
    EXPECT_EQ_U(dll.GetLengthOfMp3File(plus_source), dll.GetLengthOfMp3File(good_source), "length of x.mem+y.mp3");
    EXPECT_EQ_U(dll.GetBitRateOfMp3File(plus_source), dll.GetBitRateOfMp3File(good_source), "bit rate of x.mem+y.mp3");
    EXPECT_EQ_U(dll.IsConversionPossible(plus_source), 1, "IsConversionPossible of x.mem+y.mp3");
}

/* ---- Main ---------------------------------------------------------------------------------------------- */

static int LoadFunctions(HMODULE module) {
    int ok = 1;
#define LOAD(name)                                               \
    do {                                                         \
        FARPROC address = GetProcAddress(module, #name);         \
        if (address == NULL) {                                   \
            Fail("GetProcAddress(\"%s\") found nothing", #name); \
            ok = 0;                                              \
        }                                                        \
        memcpy(&dll.name, &address, sizeof address);             \
    } while (0)
    LOAD(ConvertMP3FileIntoWave);
    LOAD(ConvertMP3FileIntoWaveUsingWMA);
    LOAD(GetLengthOfMp3File);
    LOAD(GetBitRateOfMp3File);
    LOAD(IsConversionPossible);
    LOAD(IsMP3CodecFound);
    LOAD(GetStatus);
    LOAD(StopConversion);
    LOAD(ConvertMP3FileIntoWaveW);
    LOAD(ConvertMP3FileIntoWaveUsingWMAW);
    LOAD(GetLengthOfMp3FileW);
    LOAD(GetBitRateOfMp3FileW);
    LOAD(IsConversionPossibleW);
#undef LOAD
    return ok;
}

int main(int argc, char** argv) {
    char good_source[MAX_PATH];
    HMODULE module;
    size_t i;
    int engine;

    if (argc < 3 || argc > 4 || (argc == 4 && strcmp(argv[3], "own") != 0 && strcmp(argv[3], "system") != 0)) {
        fprintf(stderr, "usage: %s DATA_FOLDER WORK_FOLDER [own|system]\n", argv[0]);
        return 2;
    }
    if (argc == 4) codec_decoder = strcmp(argv[3], "own") == 0 ? kOwnDecoder : kSystemDecoder;
    snprintf(data_dir, sizeof data_dir, "%s", argv[1]);
    snprintf(work_dir, sizeof work_dir, "%s", argv[2]);
    MultiByteToWideChar(CP_ACP, 0, work_dir, -1, wide_work, MAX_PATH);
    JoinPath(good_source, data_dir, "sample.mp3");

    Group("loading");
    module = LoadLibraryA("mp3wave.dll");
    if (module == NULL) {
        Fail("LoadLibrary(\"mp3wave.dll\") failed with error %lu", (unsigned long)GetLastError());
        return 1;
    }
    if (!LoadFunctions(module)) return 1;
    CheckExportTable(module);
    CheckImportTable(module);
    CheckCallingConvention();
    EXPECT_EQ_U(dll.GetStatus(), 0, "GetStatus before any conversion");

    if (codec_decoder == kSystemDecoder) {
        Group(kEngineNames[kCodecManager]);
        for (i = 0; i < sizeof kFixtures / sizeof kFixtures[0]; ++i) CheckConversion(kCodecManager, &kFixtures[i]);
        Group("probes");
        MakeBadInputs();
        CheckProbes(good_source);
        FreeLibrary(module);
        printf("%s: %d failed check%s\n", failures == 0 ? "passed" : "FAILED", failures, failures == 1 ? "" : "s");
        return failures == 0 ? 0 : 1;
    }

    Group("estimates");
    CheckEstimates();
    MakeBadInputs();

    for (engine = kCodecManager; engine <= kMediaRuntime; ++engine) {
        Group(kEngineNames[engine]);
        /* A stop requested while nothing runs is forgotten by the next conversion. */
        dll.StopConversion();
        for (i = 0; i < sizeof kFixtures / sizeof kFixtures[0]; ++i)
            CheckConversion((enum Engine)engine, &kFixtures[i]);
        if (engine == kMediaRuntime) CheckListConversion();
        CheckBadInput((enum Engine)engine, good_source);
        CheckProgressAndStop((enum Engine)engine);
    }

    Group("probes");
    CheckProbes(good_source);

    Group("unicode paths");
    CheckUnicodePaths();

    /* Relative names below are the work folder's. */
    if (!SetCurrentDirectoryA(work_dir)) Fail("cannot enter the work folder");
    Group("list line lengths");
    CheckListLineLengths();
    Group("names the W twins take");
    CheckNamesAsTheTwinsTakeThem(good_source);

    FreeLibrary(module);
    printf("%s: %d failed check%s\n", failures == 0 ? "passed" : "FAILED", failures, failures == 1 ? "" : "s");
    return failures == 0 ? 0 : 1;
}
