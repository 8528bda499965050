// The decoders MakeDecoder makes: every kind of them with the one synthesis
// that gives the same bytes on every CPU.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <string>

#include "../../decoder/decoder_setup.h"
#include "support/test_support.h"

namespace {

using mp3wave::mpeg::DecoderOptions;

TEST(MakeDecoder, EveryKindOfDecoderNamesTheSameSynthesis) {
    // libmpg123's default where the reference names none.
    mpg123_handle* plain = mpg123_new(nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    const std::string expected = testing_support::ReferenceSynthesis() != nullptr
                                     ? testing_support::ReferenceSynthesis()
                                     : mpg123_current_decoder(plain);
    mpg123_delete(plain);
#if defined(__x86_64__)
    EXPECT_EQ(expected, "x86-64");
#endif

    struct Case {
        const char* what;
        DecoderOptions options;
    };
    const Case cases[] = {
        {"codec stream", {}},
        {"rate probe", {false}},
        {"stretch or tail", {false, 44100, 2, true}},
        {"reader", {true, 0, 0, false, false}},
        {"self-check or shadow", {false, 22050, 1, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mpg123_handle* h = mp3wave::mpeg::MakeDecoder(c.options);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(mpg123_current_decoder(h), expected);
        mpg123_delete(h);
    }
}

}  // namespace
