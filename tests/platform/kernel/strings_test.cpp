// String helpers and the UTF-16 / multi-byte conversions (the ANSI code page
// is UTF-8): sizes, capacities, terminators, invalid input.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "winapi/kernel.h"

namespace {

// These tests drive the string helpers and both directions of the UTF-16 and UTF-8 conversions
// through tables of cases. Each conversion table runs under two code page values and checks the
// returned count, the last error on a refusal, the converted text, and that the rest of the output
// buffer still holds the fill character. A further table covers arguments and flags that must be
// refused. The last test chains the two directions, using a size query before each conversion, and
// expects the starting text back.
constexpr char kSentinel = '#';

TEST(KernelStrings, LengthsAndCopy) {
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenA("abc"), 3);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenW(u"h\u00e9llo"), 5);
    // The filler makes a missing terminator visible: without one, the comparison would read
    // "hixxxxx" instead of "hi".
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(lstrcpyA(buffer, "hi"), buffer);
    EXPECT_STREQ(buffer, "hi");
    EXPECT_EQ(lstrcpyA(nullptr, "hi"), nullptr);
}

TEST(KernelStrings, WideToMultiByte) {
    struct Case {
        const char* what;
        // Built with an explicit length or from a literal, the string still ends in a terminator
        // behind c_str(), which the cases with count -1 depend on.
        std::u16string text;
        int count;     // -1: up to and including the terminator
        int capacity;  // 0: ask for the size
        // Counts bytes, not characters: one, two and three bytes for the characters of "size
        // asked" give 6, and a count of -1 adds one for the terminator.
        int result;
        // A std::string rather than a char pointer, so that an expected terminator can be part of
        // the compared bytes.
        std::string bytes;  // written when the result is not 0
        DWORD error;        // when the result is 0
    };
    const Case cases[] = {
        {"ascii", u"abc", 3, 3, 3, "abc", 0},
        {"with terminator", u"abc", -1, 4, 4, std::string("abc\0", 4), 0},
        {"no room for the terminator", u"abc", -1, 3, 0, "", ERROR_INSUFFICIENT_BUFFER},
        {"size asked", u"a\u00e9\u20ac", 3, 0, 6, "", 0},
        {"size asked with terminator", u"ab", -1, 0, 3, "", 0},
        // A capacity of one byte per character is too small for a character
        // that takes two bytes or more.
        {"two-byte character, one byte each", u"\u00e9", 1, 1, 0, "", ERROR_INSUFFICIENT_BUFFER},
        {"mixed, one byte each", u"caf\u00e9", 4, 4, 0, "", ERROR_INSUFFICIENT_BUFFER},
        {"mixed, room enough", u"caf\u00e9", 4, 5, 5, "caf\xc3\xa9", 0},
        {"three-byte character", u"\u20ac", 1, 3, 3, "\xe2\x82\xac", 0},
        {"surrogate pair", u"\U0001F600", 2, 4, 4, "\xf0\x9f\x98\x80", 0},
        {"pair cut by the count", u"\U0001F600", 1, 4, 3, "\xef\xbf\xbd", 0},
        {"lone high surrogate", std::u16string(1, u'\xd800') + u"a", 2, 8, 4,
         "\xef\xbf\xbd"
         "a",
         0},
        {"lone low surrogate", std::u16string(1, u'\xdc00'), 1, 8, 3, "\xef\xbf\xbd", 0},
        {"zero length", u"abc", 0, 8, 0, "", ERROR_INVALID_PARAMETER},
        {"count below -1", u"abc", -2, 8, 0, "", ERROR_INVALID_PARAMETER},
    };
    for (UINT codePage : {CP_ACP, CP_UTF8}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " in code page " << codePage);
            // Larger than the biggest capacity in the table, 8, so a write past the stated
            // capacity lands inside the vector and shows up as a changed sentinel.
            std::vector<char> out(16, kSentinel);
            // Clears the error left by the previous case, which could otherwise satisfy the check
            // below.
            SetLastError(0);
            int got = WideCharToMultiByte(codePage, 0, c.text.c_str(), c.count, c.capacity ? out.data() : nullptr,
                                          c.capacity, nullptr, nullptr);
            EXPECT_EQ(got, c.result);
            if (got == 0) {
                EXPECT_EQ(GetLastError(), c.error);
            }
            // A size query returns a positive count but is given no buffer, so there are no bytes
            // to compare.
            if (got > 0 && c.capacity > 0) {
                EXPECT_EQ(std::string(out.data(), got), c.bytes);
            }
            // Nothing is written beyond the capacity, nor anything at all by a
            // refused call.
            for (int i = got == 0 ? 0 : got; i < 16; ++i) EXPECT_EQ(out[i], kSentinel) << "byte " << i;
        }
    }
}

TEST(KernelStrings, WideToMultiByteRefusals) {
    char out[8];
    BOOL usedDefault = FALSE;
    const std::u16string lone(1, u'\xd800');
    struct Case {
        const char* what;
        // Each case holds its whole call because the refusals differ in which argument is wrong.
        // The lambdas capture the locals by reference, so they must run before this test returns.
        std::function<int()> call;
        DWORD error;
    };
    const Case cases[] = {
        {"other code page", [&] { return WideCharToMultiByte(1252, 0, u"a", 1, out, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"no input", [&] { return WideCharToMultiByte(CP_UTF8, 0, nullptr, 1, out, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"no output for a capacity",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"default character asked",
         [&] { return WideCharToMultiByte(CP_ACP, 0, u"a", 1, out, 8, nullptr, &usedDefault); },
         ERROR_INVALID_PARAMETER},
        {"unknown flag", [&] { return WideCharToMultiByte(CP_UTF8, 0x400, u"a", 1, out, 8, nullptr, nullptr); },
         ERROR_INVALID_FLAGS},
        {"strict, lone surrogate",
         [&] { return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone.c_str(), 1, out, 8, nullptr, nullptr); },
         ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(KernelStrings, MultiByteToWide) {
    struct Case {
        const char* what;
        // Some literals are split after a hex escape because a following "a" or "b" would be read
        // as another hex digit of it.
        std::string bytes;
        // Counted in bytes, while capacity and result count UTF-16 units: the 7 bytes of "size
        // asked" are sequences of 1, 2 and 4 bytes, which become 1 + 1 + 2 = 4 units.
        int count;
        int capacity;
        int result;
        std::u16string text;
        DWORD error;
    };
    // The number of replacements depends on how the input is broken. A valid but unfinished
    // prefix, E2 82, yields one, whereas C0 AF, ED A0 80 and F4 90 80 80 yield one for each byte,
    // since their second byte cannot follow the first.
    const std::u16string fffd(1, u'\xfffd');
    const Case cases[] = {
        {"ascii", "abc", 3, 8, 3, u"abc", 0},
        {"with terminator", "abc", -1, 8, 4, std::u16string(u"abc\0", 4), 0},
        {"size asked", "a\xc3\xa9\xf0\x9f\x98\x80", 7, 0, 4, u"", 0},
        {"two-byte and four-byte", "a\xc3\xa9\xf0\x9f\x98\x80", 7, 8, 4, u"a\u00e9\U0001F600", 0},
        {"too small", "a\xc3\xa9", 3, 1, 0, u"", ERROR_INSUFFICIENT_BUFFER},
        {"truncated sequence",
         "\xe2\x82"
         "a",
         3, 8, 2, fffd + u"a", 0},
        {"overlong form", "\xc0\xaf", 2, 8, 2, fffd + fffd, 0},
        {"encoded surrogate", "\xed\xa0\x80", 3, 8, 3, fffd + fffd + fffd, 0},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", 4, 8, 4, fffd + fffd + fffd + fffd, 0},
        {"stray continuation",
         "\x80"
         "b",
         2, 8, 2, fffd + u"b", 0},
        {"zero length", "abc", 0, 8, 0, u"", ERROR_INVALID_PARAMETER},
    };
    for (UINT codePage : {CP_ACP, CP_UTF8}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " in code page " << codePage);
            std::vector<WCHAR> out(12, u'#');
            SetLastError(0);
            int got = MultiByteToWideChar(codePage, 0, c.bytes.data(), c.count, c.capacity ? out.data() : nullptr,
                                          c.capacity);
            EXPECT_EQ(got, c.result);
            if (got == 0) {
                EXPECT_EQ(GetLastError(), c.error);
            }
            if (got > 0 && c.capacity > 0) {
                EXPECT_EQ(std::u16string(out.data(), got), c.text);
            }
            // After a refusal the check starts at unit 0. In "too small" there is room for the
            // "a", yet even that unit must not be written.
            for (int i = got == 0 ? 0 : got; i < 12; ++i) EXPECT_EQ(out[i], u'#') << "unit " << i;
        }
    }
    WCHAR out[4];
    // A lead byte with nothing after it is refused under the strict flag instead of being
    // replaced. The last table case leaves a different error code, so the check below cannot pass
    // on a stale one.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xc3", 1, out, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(KernelStrings, ConversionsRoundTrip) {
    for (const std::u16string& text : {std::u16string(u"plain"), std::u16string(u"Gr\u00fc\u00dfe \u20ac \U0001D11E"),
                                       std::u16string(u"\u65e5\u672c")}) {
        // With -1 the size includes the terminator. The second text needs 16 bytes and one more,
        // so 17, and comes back as 10 units and one more, so 11.
        int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        // Stops here on a failed query, because the value is next used as a string length.
        ASSERT_GT(bytes, 0);
        std::string narrow(static_cast<std::size_t>(bytes), '\0');
        ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, narrow.data(), bytes, nullptr, nullptr), bytes);
        int units = MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, nullptr, 0);
        ASSERT_EQ(units, static_cast<int>(text.size()) + 1);
        std::u16string back(static_cast<std::size_t>(units), u'\0');
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, back.data(), units), units);
        // The converted terminator is an element of back, so it is cut off before the comparison.
        EXPECT_EQ(back.substr(0, text.size()), text);
    }
}

}  // namespace
