// String helpers and the conversions between UTF-16 and the multi-byte code
// pages. The ANSI code page is UTF-8, so CP_ACP and CP_UTF8 behave alike.
#include <cstring>

#include "errors.h"
#include "winapi/kernel.h"

using winapi::kernel::Fail;

LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2) {
    if (lpString1 == nullptr || lpString2 == nullptr) return nullptr;
    std::memmove(lpString1, lpString2, std::strlen(lpString2) + 1);
    return lpString1;
}

int WINAPI lstrlenA(LPCSTR lpString) { return lpString == nullptr ? 0 : static_cast<int>(std::strlen(lpString)); }

int WINAPI lstrlenW(LPCWSTR lpString) {
    if (lpString == nullptr) return 0;
    int n = 0;
    while (lpString[n] != 0) ++n;
    return n;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Checks the arguments that both conversions share; false with the last error
// set when the call is refused.
bool CheckConversion(UINT codePage, DWORD flags, DWORD allowedFlags, const void* source, int sourceCount,
                     const void* dest, int destCount) {
    if (codePage != CP_ACP && codePage != CP_UTF8) return Fail(ERROR_INVALID_PARAMETER);
    if (source == nullptr || sourceCount == 0 || sourceCount < -1 || destCount < 0 ||
        (destCount > 0 && dest == nullptr))
        return Fail(ERROR_INVALID_PARAMETER);
    if ((flags & ~allowedFlags) != 0) return Fail(ERROR_INVALID_FLAGS);
    return true;
}

// Decodes one code point at `in` (before `end`); `length` receives the
// number of bytes used. An invalid sequence gives U+FFFD and `valid` false,
// and uses its longest prefix that could have begun a valid sequence (at
// least one byte), so that decoding resumes at the first offending byte.
char32_t DecodeUtf8(const unsigned char* in, const unsigned char* end, int& length, bool& valid) {
    const unsigned char b0 = in[0];
    valid = true;
    length = 1;
    if (b0 < 0x80) return b0;
    int follow;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        follow = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        follow = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        follow = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // no overlong forms
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        valid = false;
        return kReplacement;
    }
    for (int i = 1; i <= follow; ++i) {
        if (in + i >= end || in[i] < lo || in[i] > hi) {
            valid = false;
            return kReplacement;
        }
        cp = (cp << 6) | (in[i] & 0x3F);
        length = i + 1;
        lo = 0x80;
        hi = 0xBF;
    }
    return cp;
}

int Utf8Length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

char* EncodeUtf8(char32_t cp, char* out) {
    auto put = [&out](unsigned v) { *out++ = static_cast<char>(v); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
    return out;
}

}  // namespace

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    if (!CheckConversion(CodePage, dwFlags, WC_ERR_INVALID_CHARS, lpWideCharStr, cchWideChar, lpMultiByteStr,
                         cbMultiByte))
        return 0;
    // UTF-8 writes every character, so there is never a default character.
    if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const bool strict = (dwFlags & WC_ERR_INVALID_CHARS) != 0;
    const int count = cchWideChar == -1 ? lstrlenW(lpWideCharStr) + 1 : cchWideChar;

    // One pass to measure, one to write, so that a refused call writes nothing.
    for (int pass = 0; pass < 2; ++pass) {
        long long bytes = 0;
        char* out = lpMultiByteStr;
        for (int i = 0; i < count; ++i) {
            char32_t cp = lpWideCharStr[i];
            if (IsHighSurrogate(cp) && i + 1 < count && IsLowSurrogate(lpWideCharStr[i + 1])) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lpWideCharStr[i + 1] - 0xDC00);
                ++i;
            } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
                if (strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
                cp = kReplacement;
            }
            if (pass == 0)
                bytes += Utf8Length(cp);
            else
                out = EncodeUtf8(cp, out);
        }
        if (pass == 0) {
            if (bytes > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER);
            if (cbMultiByte == 0) return static_cast<int>(bytes);
            if (bytes > cbMultiByte) return Fail(ERROR_INSUFFICIENT_BUFFER);
        } else {
            return static_cast<int>(out - lpMultiByteStr);
        }
    }
    return 0;
}

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
    if (!CheckConversion(CodePage, dwFlags, MB_ERR_INVALID_CHARS, lpMultiByteStr, cbMultiByte, lpWideCharStr,
                         cchWideChar))
        return 0;
    const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
    const auto* begin = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    const auto* end = begin +
                      (cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte));

    for (int pass = 0; pass < 2; ++pass) {
        long long units = 0;
        WCHAR* out = lpWideCharStr;
        for (const unsigned char* in = begin; in < end;) {
            int length = 0;
            bool valid = true;
            char32_t cp = DecodeUtf8(in, end, length, valid);
            if (!valid && strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
            in += length;
            if (pass == 0) {
                units += cp >= 0x10000 ? 2 : 1;
            } else if (cp >= 0x10000) {
                *out++ = static_cast<WCHAR>(0xD800 + ((cp - 0x10000) >> 10));
                *out++ = static_cast<WCHAR>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                *out++ = static_cast<WCHAR>(cp);
            }
        }
        if (pass == 0) {
            if (units > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER);
            if (cchWideChar == 0) return static_cast<int>(units);
            if (units > cchWideChar) return Fail(ERROR_INSUFFICIENT_BUFFER);
        } else {
            return static_cast<int>(out - lpWideCharStr);
        }
    }
    return 0;
}
