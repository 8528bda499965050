// The libmpg123 functions the decoder calls, defined here as calls through
// the addresses that LoadLibmpg123 took from libmpg123-0.dll. The decoder is
// compiled against mpg123.h as it is elsewhere; its calls land here instead
// of in an import of the DLL. Each function is written under the name the
// decoder uses, so that mpg123.h's renames (mpg123_param to mpg123_param2,
// the large-file names) apply to it as to the caller, and is looked up in the
// DLL under the name it became, or its 64-bit name where it passes an off_t.
//
// The functions are reached only through the codec driver, which is added
// after LoadLibmpg123 succeeded, so every address is set when one is called.
#include "libmpg123_library.h"

#include <windows.h>

#include <mpg123.h>

#include <sys/types.h>
#include <cstddef>
#include <string>

// libmpg123-0.dll is built with 64-bit file offsets, and so is every caller.
static_assert(sizeof(off_t) == 8, "the decoder is compiled with _FILE_OFFSET_BITS=64");

// The name a function became: expanded before it is quoted.
#define MP3WAVE_QUOTE(name) #name
#define MP3WAVE_EXPORT_NAME(name) MP3WAVE_QUOTE(name)
// The functions that pass an off_t are taken by their 64-bit names, which
// every libmpg123 build exports: a replacement DLL built with a 32-bit off_t
// has its plain names at 32 bits. (Where mpg123.h renamed them already, the
// name it gives is that one.)
#if defined(mpg123_framelength)
#define MP3WAVE_OFFSET_NAME(name) MP3WAVE_EXPORT_NAME(name)
#else
#define MP3WAVE_OFFSET_NAME(name) MP3WAVE_QUOTE(name) "_64"
#endif

// Each function the decoder calls, under the name mpg123.h gives it, and the
// name it is looked up by.
// clang-format off
#define MP3WAVE_LIBMPG123_FUNCTIONS(X)                                 \
    X(mpg123_init, MP3WAVE_EXPORT_NAME(mpg123_init))                   \
    X(mpg123_new, MP3WAVE_EXPORT_NAME(mpg123_new))                     \
    X(mpg123_delete, MP3WAVE_EXPORT_NAME(mpg123_delete))               \
    X(mpg123_supported_decoders,                                       \
      MP3WAVE_EXPORT_NAME(mpg123_supported_decoders))                  \
    X(mpg123_decoder, MP3WAVE_EXPORT_NAME(mpg123_decoder))             \
    X(mpg123_param, MP3WAVE_EXPORT_NAME(mpg123_param))                 \
    X(mpg123_format_none, MP3WAVE_EXPORT_NAME(mpg123_format_none))     \
    X(mpg123_format, MP3WAVE_EXPORT_NAME(mpg123_format))               \
    X(mpg123_open_feed, MP3WAVE_EXPORT_NAME(mpg123_open_feed))         \
    X(mpg123_feed, MP3WAVE_EXPORT_NAME(mpg123_feed))                   \
    X(mpg123_read, MP3WAVE_EXPORT_NAME(mpg123_read))                   \
    X(mpg123_decode_frame, MP3WAVE_OFFSET_NAME(mpg123_decode_frame))   \
    X(mpg123_getformat, MP3WAVE_EXPORT_NAME(mpg123_getformat))         \
    X(mpg123_info, MP3WAVE_EXPORT_NAME(mpg123_info))                   \
    X(mpg123_framelength, MP3WAVE_OFFSET_NAME(mpg123_framelength))     \
    X(mpg123_getstate, MP3WAVE_EXPORT_NAME(mpg123_getstate))
// clang-format on

namespace {

struct Functions {
#define MP3WAVE_ADDRESS(name, exported) decltype(&::name) name = nullptr;
    MP3WAVE_LIBMPG123_FUNCTIONS(MP3WAVE_ADDRESS)
#undef MP3WAVE_ADDRESS
};
Functions library;

template <typename Address>
bool Resolve(HMODULE module, const char* name, Address* address) {
    const FARPROC found = GetProcAddress(module, name);
    // A function's address as the type it has: the one cast GetProcAddress needs.
    *address = reinterpret_cast<Address>(reinterpret_cast<void*>(found));
    return found != nullptr;
}

// The full path of libmpg123-0.dll beside the module that holds this code;
// empty when that module's path cannot be had.
std::wstring LibraryPath() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&LibraryPath), &self))
        return {};
    // Long paths (up to 32767 characters) get a larger buffer.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    path.resize(slash + 1);
    return path + L"libmpg123-0.dll";
}

}  // namespace

namespace mp3wave::windows {

bool LoadLibmpg123() {
    const std::wstring path = LibraryPath();
    if (path.empty()) return false;
    // By its full path; its own imports are looked for in its folder first.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return false;
    Functions found;
    bool complete = true;
#define MP3WAVE_RESOLVE(name, exported) complete = Resolve(module, exported, &found.name) && complete;
    MP3WAVE_LIBMPG123_FUNCTIONS(MP3WAVE_RESOLVE)
#undef MP3WAVE_RESOLVE
    if (!complete || found.mpg123_init() != MPG123_OK) {
        FreeLibrary(module);
        return false;
    }
    library = found;
    return true;
}

}  // namespace mp3wave::windows

// The decoder's calls.
int mpg123_init(void) { return library.mpg123_init(); }
mpg123_handle* mpg123_new(const char* decoder, int* error) { return library.mpg123_new(decoder, error); }
void mpg123_delete(mpg123_handle* handle) { library.mpg123_delete(handle); }
const char** mpg123_supported_decoders(void) { return library.mpg123_supported_decoders(); }
int mpg123_decoder(mpg123_handle* handle, const char* name) { return library.mpg123_decoder(handle, name); }
int mpg123_param(mpg123_handle* handle, int type, long value, double fvalue) {
    return library.mpg123_param(handle, type, value, fvalue);
}
int mpg123_format_none(mpg123_handle* handle) { return library.mpg123_format_none(handle); }
int mpg123_format(mpg123_handle* handle, long rate, int channels, int encodings) {
    return library.mpg123_format(handle, rate, channels, encodings);
}
int mpg123_open_feed(mpg123_handle* handle) { return library.mpg123_open_feed(handle); }
int mpg123_feed(mpg123_handle* handle, const unsigned char* in, size_t size) {
    return library.mpg123_feed(handle, in, size);
}
int mpg123_read(mpg123_handle* handle, void* out, size_t size, size_t* done) {
    return library.mpg123_read(handle, out, size, done);
}
int mpg123_decode_frame(mpg123_handle* handle, off_t* number, unsigned char** audio, size_t* bytes) {
    return library.mpg123_decode_frame(handle, number, audio, bytes);
}
int mpg123_getformat(mpg123_handle* handle, long* rate, int* channels, int* encoding) {
    return library.mpg123_getformat(handle, rate, channels, encoding);
}
int mpg123_info(mpg123_handle* handle, struct mpg123_frameinfo* info) { return library.mpg123_info(handle, info); }
off_t mpg123_framelength(mpg123_handle* handle) { return library.mpg123_framelength(handle); }
int mpg123_getstate(mpg123_handle* handle, int key, long* value, double* fvalue) {
    return library.mpg123_getstate(handle, key, value, fvalue);
}
