// UTF-16 paths, as the Windows twins hand them in, through both engines, the
// estimates and the probe: named in six scripts, in a Hangul folder and past
// 300 characters, each answer that of the byte path of the same file. (Here
// a UTF-16 path names the file whose name is its UTF-8 form.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "acm/pipeline.h"
#include "acm/probe.h"
#include "common/file_path.h"
#include "mp3/estimates.h"
#include "support/live_objects_test.h"
#include "support/test_control.h"
#include "support/test_support.h"
#include "wm/wm_convert.h"

namespace {

using namespace testing_support;
using mp3wave::FilePath;

void MakeDirectory(const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)) << path; }

std::u16string Utf16(const std::string& utf8) {
    const int length = static_cast<int>(utf8.size());
    std::u16string wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0)),
                        u'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

struct Engine {
    const char* name;
    StatusCode (*convert)(const FilePath&, const FilePath&, mp3wave::ConversionControl&);
    StatusCode missingSource;
};
const Engine kEngines[] = {
    {"codec manager", &mp3wave::ConvertMP3FileIntoWave, MP3WAVE_E_SOURCE},
    {"media runtime", &mp3wave::ConvertMP3FileIntoWaveUsingWMA, MP3WAVE_E_MEDIA_OPEN},
};

class Utf16PathTest : public LiveObjectsTest {
protected:
    TempDir dir_;
    std::string sample_ = DataPath("cbr128_tagged.mp3");
};

TEST_F(Utf16PathTest, EveryFunctionNamesTheFileItsBytesName) {
    const std::string folder = dir_.File("출력");
    MakeDirectory(folder);
    // Past 300 characters (each folder name within the 255 bytes a name may
    // hold here).
    std::string deep = dir_.path();
    while (Utf16(deep).size() <= 300) {
        deep += "/Длинная папка, long folder name past MAX_PATH";
        MakeDirectory(deep);
    }
    const char* const names[] = {"日本語の歌.mp3", "Песня.mp3",  "Τραγούδι.mp3",
                                 "أغنية.mp3",      "song 🎵.mp3", "Café déjà vu.mp3"};
    std::vector<std::string> sources;
    for (const char* name : names) sources.push_back(dir_.File(name));
    sources.push_back(deep + "/" + names[0]);
    for (const std::string& source : sources) WriteBytes(source, ReadBytes(sample_));

    for (const Engine& engine : kEngines) {
        SCOPED_TRACE(engine.name);
        const std::string reference = dir_.File(std::string("reference-") + engine.name + ".wav");
        ASSERT_EQ(engine.convert(sample_.c_str(), reference.c_str(), DefaultControl()), MP3WAVE_OK);
        for (const std::string& source : sources) {
            SCOPED_TRACE(source);
            const std::u16string wideSource = Utf16(source), output = Utf16(folder + "/출력 🎵.wav");
            ASSERT_EQ(engine.convert(FilePath(wideSource.c_str()), FilePath(output.c_str()), DefaultControl()),
                      MP3WAVE_OK);
            EXPECT_EQ(ReadBytes(folder + "/출력 🎵.wav"), ReadBytes(reference));
        }
    }
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        const std::u16string wide = Utf16(source);
        EXPECT_EQ(mp3wave::GetLengthOfMp3File(FilePath(wide.c_str())), mp3wave::GetLengthOfMp3File(sample_.c_str()));
        EXPECT_EQ(mp3wave::GetBitRateOfMp3File(FilePath(wide.c_str())), mp3wave::GetBitRateOfMp3File(sample_.c_str()));
        EXPECT_EQ(mp3wave::IsConversionPossible(FilePath(wide.c_str())), 1);
    }
}

// A path that names no file: a missing one, and one with an unpaired
// surrogate, which has no form in the system's file names. Each function
// answers as for a missing byte path, and no output is made.
TEST_F(Utf16PathTest, PathsThatNameNoFile) {
    const std::u16string missing = Utf16(dir_.File("無い.mp3"));
    const std::u16string unpaired = Utf16(dir_.path() + "/") + u"\xD83C.mp3";
    const std::string out = dir_.File("out.wav");
    const std::u16string output = Utf16(out), unpairedOutput = Utf16(dir_.path() + "/") + u"\xDC00.wav";
    const std::u16string sample = Utf16(sample_);
    for (const Engine& engine : kEngines) {
        SCOPED_TRACE(engine.name);
        for (const std::u16string* source : {&missing, &unpaired}) {
            EXPECT_EQ(engine.convert(FilePath(source->c_str()), FilePath(output.c_str()), DefaultControl()),
                      engine.missingSource);
        }
        EXPECT_EQ(engine.convert(FilePath(u""), FilePath(output.c_str()), DefaultControl()), MP3WAVE_E_SOURCE);
        EXPECT_EQ(engine.convert(FilePath(sample.c_str()), FilePath(u""), DefaultControl()), MP3WAVE_E_OUTPUT);
        EXPECT_EQ(engine.convert(FilePath(sample.c_str()), FilePath(unpairedOutput.c_str()), DefaultControl()),
                  MP3WAVE_E_OUTPUT);
        EXPECT_FALSE(FileExists(out));
    }
    for (const std::u16string* path : {&missing, &unpaired}) {
        EXPECT_EQ(mp3wave::GetLengthOfMp3File(FilePath(path->c_str())), 0u);
        EXPECT_EQ(mp3wave::GetBitRateOfMp3File(FilePath(path->c_str())), 0u);
        EXPECT_EQ(mp3wave::IsConversionPossible(FilePath(path->c_str())), 0);
    }
}

}  // namespace
