// The MPEG conformance streams through ConvertMP3FileIntoWave: every stream
// that libmpg123 decodes to full accuracy must come out at full accuracy
// against its reference (RMS < 1/sqrt(12) LSB, no sample off by more than 2).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "acm/pipeline.h"
#include "platform.h"
#include "support/live_objects_test.h"
#include "support/test_support.h"

namespace {

using Row = std::map<std::string, std::string>;

std::vector<Row> ReadManifest(const std::string& dir) {
    std::ifstream in(dir + "/manifest.tsv");
    std::vector<std::string> names;
    std::string line;
    std::getline(in, line);
    std::istringstream head(line);
    for (std::string name; std::getline(head, name, '\t');) names.push_back(name);
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Row row;
        std::size_t i = 0;
        for (std::string v; std::getline(fields, v, '\t') && i < names.size(); ++i) row[names[i]] = v;
        rows.push_back(row);
    }
    return rows;
}

class ConformanceConvert : public testing_support::LiveObjectsTest {};

TEST_F(ConformanceConvert, FullAccuracyWhereLibmpg123HasIt) {
    const std::string dir = testing_support::ConformanceDir();
    if (dir.empty()) {
        ASSERT_FALSE(testing_support::ConformanceRequired()) << "conformance streams missing";
        GTEST_SKIP() << "no conformance streams here";
    }
    testing_support::TempDir temp;
    const std::string output = temp.File("out.wav");
    int checked = 0;
    for (const Row& row : ReadManifest(dir)) {
        if (row.at("mpg123") != "pass-full") continue;
        const std::string source = dir + "/" + row.at("path");
        SCOPED_TRACE(row.at("path"));
        // Free-format streams are among them: the frame search takes the first
        // header that parses, and libmpg123 decodes the frames that follow it.
        const StatusCode status = mp3wave::ConvertMP3FileIntoWave(source.c_str(), output.c_str());
        ASSERT_EQ(status, MP3WAVE_OK);
        const auto wave = testing_support::ParseWave(testing_support::ReadBytes(output));
        ASSERT_TRUE(wave.valid) << wave.error;
        WAVEFORMATEX format;
        std::memcpy(&format, wave.Find("fmt ")->body.data(), sizeof format);
        const int channels = std::stoi(row.at("channels"));
        EXPECT_EQ(format.nChannels, channels);
        EXPECT_EQ(format.nSamplesPerSec, std::stoul(row.at("rate")));

        const auto decoded = testing_support::AsSamples(wave.Find("data")->body);
        const auto reference = testing_support::AsSamples(testing_support::ReadBytes(dir + "/" + row.at("reference")));
        // Frames the reference leaves out come out of libmpg123 as silence.
        const std::size_t skip =
            std::stoul(row.at("skip_frames")) * std::stoul(row.at("samples_per_frame")) * channels;
        const std::size_t count = std::stoul(row.at("expected_samples")) * channels;
        ASSERT_GE(decoded.size(), skip + count);
        ASSERT_GE(reference.size(), count);
        for (int ch = 0; ch < channels; ++ch) {
            double sum = 0;
            int worst = 0;
            for (std::size_t i = ch; i < count; i += channels) {
                const int d = decoded[skip + i] - reference[i];
                sum += double(d) * d;
                worst = std::max(worst, std::abs(d));
            }
            const double rms = std::sqrt(sum / double(count / channels));
            EXPECT_LT(rms, 0.2887) << "channel " << ch;
            EXPECT_LE(worst, 2) << "channel " << ch;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no stream of the manifest was checked";
}

}  // namespace
