// The mp3wave command and the C host example, run as a user runs them: exit
// codes, messages, refusals, the progress bar in a pseudo-terminal, and a
// stop by signal in the middle of a long conversion.
#include "support/test_support.h"

#include "mp3wave.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kCli = MP3WAVE_CLI_PATH;
const std::string kHost = MP3WAVE_HOST_PATH;
const std::string kSample = MP3WAVE_SAMPLE_PATH;

struct Result {
    int exitCode = -1;  // -1 when the child did not exit normally
    int signal = 0;     // the signal that ended it, if one did
    std::string out;    // standard output
    std::string err;    // standard error, or everything the terminal saw
};

enum class Stderr { kPipe, kTerminal };

// A running child whose standard output goes to a pipe and whose standard
// error goes to a pipe or to a pseudo-terminal (standard output too, then).
class Child {
public:
    Child(const std::vector<std::string>& argv, Stderr mode) {
        int outPipe[2], errPipe[2] = {-1, -1};
        int master = -1, slave = -1;
        if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        if (mode == Stderr::kTerminal) {
            struct winsize size {};
            size.ws_col = 100;
            size.ws_row = 30;
            if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
            fcntl(master, F_SETFD, FD_CLOEXEC);
            fcntl(slave, F_SETFD, FD_CLOEXEC);
        } else if (pipe2(errPipe, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        int errWrite = mode == Stderr::kTerminal ? slave : errPipe[1];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, mode == Stderr::kTerminal ? slave : outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errWrite, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(outPipe[1]);
        close(errWrite);
        if (rc != 0) {
            close(outPipe[0]);
            close(mode == Stderr::kTerminal ? master : errPipe[0]);
            throw std::runtime_error("posix_spawn " + argv[0]);
        }
        outFd_ = outPipe[0];
        errFd_ = mode == Stderr::kTerminal ? master : errPipe[0];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (outFd_ >= 0) close(outFd_);
        if (errFd_ >= 0) close(errFd_);
    }

    // Reads what the child writes until `until` holds for it (true), the child
    // closes both outputs, or the time limit passes (false).
    bool ReadUntil(const std::function<bool(const Result&)>& until, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (outFd_ >= 0 || errFd_ >= 0) {
            if (until && until(result_)) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
            int n = poll(fds, 2, static_cast<int>(std::min<long long>(left, 100)));
            if (n < 0 && errno != EINTR) return false;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buffer[4096];
                ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    (i == 0 ? result_.out : result_.err).append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {  // a terminal reports EIO once the child is gone
                    close(fds[i].fd);
                    (i == 0 ? outFd_ : errFd_) = -1;
                }
            }
        }
        return until ? until(result_) : true;
    }

    void Signal(int signo) { kill(pid_, signo); }

    // Reads to the end (at most two minutes), then reaps the child.
    Result Finish() {
        bool ended = ReadUntil(nullptr, std::chrono::seconds(120));
        if (!ended) kill(pid_, SIGKILL);
        Wait();
        return result_;
    }

    const Result& SoFar() const { return result_; }

private:
    void Wait() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
    }

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    Result result_;
};

Result RunProgram(std::vector<std::string> argv, Stderr mode = Stderr::kPipe) {
    Child child(argv, mode);
    return child.Finish();
}

Result RunCli(std::vector<std::string> args) {
    args.insert(args.begin(), kCli);
    return RunProgram(args);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file under a folder with its content, to show that nothing changed.
std::vector<std::pair<std::string, Bytes>> Snapshot(const std::string& dir) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_symlink())
            files.emplace_back(entry.path().string() + " -> " + fs::read_symlink(entry.path()).string(), Bytes());
        else if (entry.is_regular_file())
            files.emplace_back(entry.path().string(), ReadBytes(entry.path().string()));
        else
            files.emplace_back(entry.path().string() + "/", Bytes());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A complete WAVE file with PCM in it.
void ExpectWave(const std::string& path) {
    ASSERT_TRUE(FileExists(path)) << path;
    WaveFile wave = ParseWave(ReadBytes(path));
    EXPECT_TRUE(wave.valid) << path << ": " << wave.error;
    ASSERT_NE(wave.Find("fmt "), nullptr);
    ASSERT_NE(wave.Find("data"), nullptr);
    EXPECT_GT(wave.Find("data")->size, 0u);
}

void Copy(const std::string& from, const std::string& to) { WriteBytes(to, ReadBytes(from)); }

// ---------------------------------------------------------------------------

TEST(CliUsage, MalformedCommandLinesExitWithTwoAndExplain) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "usage: mp3wave convert"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"convert"}, "no INPUT given"},
        {{"convert", "-f", "-q"}, "no INPUT given"},
        {{"convert", "a.mp3", "b.wav", "c.wav"}, "several inputs need -d DIR"},
        {{"convert", "--engine", "vinyl", "a.mp3"}, "unknown engine 'vinyl'"},
        {{"convert", "a.mp3", "--engine"}, "--engine needs a value"},
        {{"convert", "-x", "a.mp3"}, "unknown option '-x'"},
        {{"convert", "--frobnicate", "a.mp3"}, "unknown option '--frobnicate'"},
        {{"convert", "a.mp3", "-d"}, "-d needs a folder"},
        {{"convert", "-d", dir.File("missing"), "a.mp3"}, "not an existing folder"},
        {{"convert", "", "out.wav"}, "INPUT is empty"},
        {{"convert", "a.mp3", ""}, "OUTPUT is empty"},
        {{"convert", "@" + dir.File("list.txt")}, "read only by the media engine"},
        {{"info"}, "no FILE given"},
        {{"info", "--yaml", "a.mp3"}, "unknown option '--yaml'"},
        {{"codecs", "now"}, "codecs takes no arguments"},
    };
    for (const Case& c : cases) {
        Result r = RunCli(c.args);
        std::string line;
        for (const auto& a : c.args) line += " '" + a + "'";
        EXPECT_EQ(r.exitCode, 2) << line;
        EXPECT_TRUE(Contains(r.err, c.message)) << line << "\n" << r.err;
        EXPECT_EQ(r.out, "") << line;
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << "a usage error touched a file";
}

TEST(CliUsage, HelpAndVersionGoToStandardOutput) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"convert", "--help"}}) {
        Result r = RunCli(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(Contains(r.out, "usage: mp3wave convert [--engine codec|media] [-f] [-q] [-d DIR] INPUT... [OUTPUT]"))
            << r.out;
        EXPECT_EQ(r.err, "");
    }
    Result r = RunCli({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "mp3wave " MP3WAVE_VERSION "\n");
}

TEST(CliCodecs, AnswersWhatTheLibraryFinds) {
    Result r = RunCli({"codecs"});
    if (IsMP3CodecFound()) {
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "MPEG Layer-3 decoder: installed\n");
    } else {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "MPEG Layer-3 decoder: not installed\n");
    }
}

// ---------------------------------------------------------------------------

TEST(CliConvert, ConvertsWithEitherEngineAndPrintsOnlyTheFinalLine) {
    struct Case {
        std::vector<std::string> options;
        std::string input, output;  // names in the test's folder
    } cases[] = {
        {{}, "song.mp3", "song.wav"},
        {{"--engine", "codec"}, "song.mp3", "song.wav"},
        {{"--engine=media"}, "song.mp3", "song.wav"},
        {{"--engine", "media"}, "@list.txt", "list.wav"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Copy(kSample, dir.File("song.mp3"));
        WriteText(dir.File("list.txt"), dir.File("song.mp3") + "\n");
        std::vector<std::string> args{"convert"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.input[0] == '@' ? "@" + dir.File(c.input.substr(1)) : dir.File(c.input));
        Result r = RunCli(args);
        EXPECT_EQ(r.exitCode, 0) << c.input << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.input;  // standard error is no terminal: no progress
        EXPECT_EQ(r.out.rfind("converted " + args.back() + " -> " + dir.File(c.output) + " in ", 0), 0u) << r.out;
        ExpectWave(dir.File(c.output));
    }
}

TEST(CliConvert, DefaultAndFolderOutputsAndASummaryForSeveralInputs) {
    TempDir dir;
    fs::create_directories(dir.File("sub.d"));
    fs::create_directories(dir.File("out"));
    Copy(kSample, dir.File("a.mp3"));
    Copy(DataPath("cbr128_plain.mp3"), dir.File("sub.d/b"));
    WriteText(dir.File("notes.txt"), "no audio in here, only text\n");

    // One input, no extension: .wav is appended beside it.
    Result single = RunCli({"convert", "-q", dir.File("sub.d/b")});
    EXPECT_EQ(single.exitCode, 0) << single.err;
    ExpectWave(dir.File("sub.d/b.wav"));

    // Several inputs into a folder; the one that fails does not stop the rest.
    Result several = RunCli({"convert", "-d", dir.File("out"), dir.File("a.mp3"), dir.File("notes.txt"),
                             dir.File("sub.d/b")});
    EXPECT_EQ(several.exitCode, 1);
    ExpectWave(dir.File("out/a.wav"));
    ExpectWave(dir.File("out/b.wav"));
    EXPECT_FALSE(FileExists(dir.File("out/notes.wav")));
    EXPECT_TRUE(Contains(several.err, "no MPEG audio frame found in " + dir.File("notes.txt") + " (status 439)"))
        << several.err;
    EXPECT_TRUE(Contains(several.out, "2 of 3 files converted, 1 failed\n")) << several.out;
}

TEST(CliConvert, FailuresNameTheFileTheStatusAndLeaveNoOutput) {
    TempDir dir;
    WriteText(dir.File("text.mp3"), std::string(5000, 'x'));
    Copy(kSample, dir.File("good.mp3"));
    struct Case {
        std::string engine, input, output, message;
    } cases[] = {
        {"codec", dir.File("missing.mp3"), dir.File("m.wav"),
         "the source path is empty, or the source cannot be opened or is empty in " + dir.File("missing.mp3") +
             " (status 407)"},
        {"codec", dir.File("text.mp3"), dir.File("t.wav"),
         "no MPEG audio frame found in " + dir.File("text.mp3") + " (status 439)"},
        {"codec", dir.File("good.mp3"), dir.File("nofolder/g.wav"),
         "the output path is empty, or the output file cannot be created in " + dir.File("nofolder/g.wav") +
             " (status 408)"},
        {"media", dir.File("missing.mp3"), dir.File("m.wav"),
         "the media runtime could not open the source in " + dir.File("missing.mp3") + " (status 441)"},
    };
    for (const Case& c : cases) {
        Result r = RunCli({"convert", "--engine", c.engine, c.input, c.output});
        EXPECT_EQ(r.exitCode, 1) << c.input;
        EXPECT_EQ(r.err, "mp3wave: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(FileExists(c.output)) << c.output;
    }
}

TEST(CliConvert, RefusesBeforeConvertingAnythingThatWouldDestroyAFile) {
    TempDir dir;
    fs::create_directories(dir.File("one"));
    fs::create_directories(dir.File("two"));
    fs::create_directories(dir.File("out"));
    fs::create_directories(dir.File("song.wav.d"));
    Copy(kSample, dir.File("song.mp3"));
    Copy(kSample, dir.File("one/x.mp3"));
    Copy(kSample, dir.File("two/x.mp3"));
    Copy(kSample, dir.File("one/x.wav"));  // an MP3 file with the name of its output
    WriteText(dir.File("old.wav"), "an older conversion");
    fs::create_symlink(dir.File("song.mp3"), dir.File("link.wav"));
    WriteText(dir.File("list.txt"), dir.File("song.mp3") + "\n" + dir.File("old.wav") + "\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"convert", dir.File("song.mp3"), dir.File("old.wav")}, "old.wav exists; use -f to replace it"},
        {{"convert", "-f", dir.File("song.mp3"), dir.File("song.mp3")}, "is the input of its own conversion"},
        {{"convert", "-f", dir.File("song.mp3"), dir.File("link.wav")}, "is the input of its own conversion"},
        {{"convert", "-f", dir.File("song.mp3"), dir.File("song.wav.d")}, "song.wav.d is a folder"},
        {{"convert", "-f", "--engine", "media", "@" + dir.File("list.txt"), dir.File("old.wav")},
         "is the input of its own conversion"},
        {{"convert", "-d", dir.File("out"), dir.File("one/x.mp3"), dir.File("two/x.mp3")},
         "x.wav would be written by two inputs"},
        // The refusal of the second input keeps the first from being converted.
        {{"convert", "-f", "-d", dir.File("one"), dir.File("song.mp3"), dir.File("one/x.wav")},
         "x.wav is the input of its own conversion"},
    };
    const auto before = Snapshot(dir.path());
    for (const Case& c : cases) {
        Result r = RunCli(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_TRUE(Contains(r.err, "nothing converted")) << r.err;
        EXPECT_EQ(Snapshot(dir.path()), before) << c.message;
    }

    // -f replaces the older file.
    Result forced = RunCli({"convert", "-f", dir.File("song.mp3"), dir.File("old.wav")});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    ExpectWave(dir.File("old.wav"));
}

// ---------------------------------------------------------------------------

// An hour of audio, made once: the decoder runs at a few thousand times real
// time, and the conversion must still be running when the test signals it.
class LongConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<TempDir>();
        std::string wav = folder_->File("piece.wav"), mp3 = folder_->File("piece.mp3");
        Result sox = RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "10", "sine",
                          "200-4000"});
        ASSERT_EQ(sox.exitCode, 0) << sox.err;
        Result lame = RunProgram({"lame", "--silent", "-t", "-b", "32", "--resample", "44.1", wav, mp3});
        ASSERT_EQ(lame.exitCode, 0) << lame.err;
        Bytes piece = ReadBytes(mp3), whole;
        for (int i = 0; i < 360; ++i) whole.insert(whole.end(), piece.begin(), piece.end());
        WriteBytes(folder_->File("long.mp3"), whole);
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static std::string LongMp3() { return folder_->File("long.mp3"); }

    static std::unique_ptr<TempDir> folder_;
};
std::unique_ptr<TempDir> LongConversion::folder_;

// Percentages drawn by the progress bar, in order.
std::vector<int> BarPercentages(const std::string& terminal) {
    std::vector<int> values;
    static const std::regex bar("\r *([0-9]+)% \\[[# ]{24}\\] [0-9]+:[0-9]{2}  long\\.mp3\033\\[K");
    for (std::sregex_iterator it(terminal.begin(), terminal.end(), bar), end; it != end; ++it)
        values.push_back(std::stoi((*it)[1]));
    return values;
}

TEST_F(LongConversion, SignalStopsTheConversionRemovesTheOutputAndExits130) {
    struct Case {
        const char* name;
        Stderr mode;
        bool quiet;
        int signo;
        bool barExpected;
    } cases[] = {
        {"terminal, SIGINT", Stderr::kTerminal, false, SIGINT, true},
        {"terminal, -q, SIGTERM", Stderr::kTerminal, true, SIGTERM, false},
        {"pipe, SIGINT", Stderr::kPipe, false, SIGINT, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string output = dir.File("long.wav");
        std::vector<std::string> argv{kCli, "convert", LongMp3(), output};
        if (c.quiet) argv.insert(argv.begin() + 2, "-q");
        Child child(argv, c.mode);
        // Under way: the bar shows a share above 0, or (with no bar) the output
        // file has been created.
        bool underWay = child.ReadUntil(
            [&](const Result& r) {
                if (c.barExpected) {
                    auto values = BarPercentages(r.err);
                    return !values.empty() && values.back() > 0;
                }
                return FileExists(output);
            },
            std::chrono::seconds(60));
        ASSERT_TRUE(underWay) << c.name << ": the conversion ended or never began\n" << child.SoFar().err;
        // Time enough for a bar to be drawn if one were.
        if (!c.barExpected) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        child.Signal(c.signo);
        Result r = child.Finish();

        EXPECT_EQ(r.exitCode, 130) << c.name;
        EXPECT_EQ(r.signal, 0) << c.name;
        EXPECT_FALSE(FileExists(output)) << c.name << ": a partial output was left";
        EXPECT_TRUE(Contains(r.err, "the conversion was stopped in " + LongMp3() + " (status 431)")) << r.err;
        EXPECT_TRUE(Contains(r.err, "mp3wave: interrupted")) << r.err;
        auto values = BarPercentages(r.err);
        if (c.barExpected) {
            ASSERT_FALSE(values.empty());
            for (int v : values) EXPECT_LE(v, 100);
            // The bar is wiped before the message is printed.
            EXPECT_TRUE(Contains(r.err, "\r\033[Kmp3wave: the conversion was stopped")) << r.err;
        } else {
            EXPECT_TRUE(values.empty()) << c.name;
            EXPECT_FALSE(Contains(r.err, "%")) << c.name << "\n" << r.err;
        }
    }
}

TEST_F(LongConversion, HostExampleStopsOnRequestAndReportsTheStatus) {
    TempDir dir;
    std::string output = dir.File("long.wav");
    Result stopped = RunProgram({kHost, LongMp3(), output, "2"});
    EXPECT_EQ(stopped.exitCode, 1) << stopped.out << stopped.err;
    EXPECT_TRUE(Contains(stopped.out, "stop requested\n")) << stopped.out;
    EXPECT_TRUE(Contains(stopped.out, "status 431: the conversion was stopped\n")) << stopped.out;
    EXPECT_FALSE(FileExists(output));
}

TEST(HostExample, ConvertsAndRefusesWhatCannotBeConverted) {
    TempDir dir;
    Result good = RunProgram({kHost, kSample, dir.File("sample.wav")});
    EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
    EXPECT_TRUE(Contains(good.out, "status 0: the output file is complete\n")) << good.out;
    ExpectWave(dir.File("sample.wav"));

    WriteText(dir.File("text.mp3"), "not audio");
    Result bad = RunProgram({kHost, dir.File("text.mp3"), dir.File("text.wav")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(Contains(bad.err, "cannot be converted")) << bad.err;
    EXPECT_FALSE(FileExists(dir.File("text.wav")));
}

// ---------------------------------------------------------------------------

std::uint32_t ParseDuration(const std::string& text) {
    std::smatch m;
    if (!std::regex_match(text, m, std::regex("([0-9]+):([0-5][0-9]):([0-5][0-9])\\.([0-9]{3})"))) return ~0u;
    return static_cast<std::uint32_t>(((std::stoul(m[1]) * 60 + std::stoul(m[2])) * 60 + std::stoul(m[3])) * 1000 +
                                      std::stoul(m[4]));
}

TEST(CliInfo, PrintsDurationBitRateAndWhetherTheCodecEngineCanConvert) {
    Result r = RunCli({"info", kSample, DataPath("vbr_mpeg2_mono.mp3")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::regex line("(.*): ([0-9:.]+) \\(([0-9]+) ms\\), ([0-9]+) kbit/s, codec engine: can convert");
    std::smatch m;
    std::string text = r.out;
    for (const std::string& file : {kSample, DataPath("vbr_mpeg2_mono.mp3")}) {
        std::string first = text.substr(0, text.find('\n'));
        text.erase(0, first.size() + 1);
        ASSERT_TRUE(std::regex_match(first, m, line)) << first;
        EXPECT_EQ(m[1], file);
        EXPECT_EQ(std::stoul(m[3]), GetLengthOfMp3File(file.c_str()));
        EXPECT_EQ(ParseDuration(m[2]), std::stoul(m[3]));
        EXPECT_GT(std::stoul(m[3]), 0u);
        EXPECT_EQ(std::stoul(m[4]), GetBitRateOfMp3File(file.c_str()));
    }
    EXPECT_EQ(text, "");
}

TEST(CliInfo, JsonIsOneValidDocumentWhateverTheFileNames) {
    TempDir dir;
    // A name with a quote, a backslash, a tab, a newline and a byte that is not UTF-8.
    std::string odd = dir.File("odd \"name\" \\ \t\n\xff.mp3");
    Copy(kSample, odd);
    WriteText(dir.File("empty.mp3"), "");
    Result r = RunCli({"info", "--json", kSample, odd, dir.File("missing.mp3"), dir.File("empty.mp3")});
    EXPECT_EQ(r.exitCode, 1);  // two files could not be examined
    EXPECT_TRUE(Contains(r.err, "missing.mp3: No such file or directory")) << r.err;
    WriteText(dir.File("info.json"), r.out);

    // Parsed by Python; it prints what the test then compares.
    const char* script = R"(
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
assert isinstance(doc, list) and len(doc) == 4, doc
for item in doc[:2]:
    assert set(item) == {"path", "durationMs", "duration", "bitRateKbps", "codecEngineCanConvert"}, item
    assert isinstance(item["durationMs"], int) and item["durationMs"] > 0, item
    assert isinstance(item["codecEngineCanConvert"], bool), item
assert doc[0]["durationMs"] == doc[1]["durationMs"] and doc[0]["duration"] == doc[1]["duration"]
assert set(doc[2]) == {"path", "error"} and set(doc[3]) == {"path", "error"}, doc[2:]
print(json.dumps(doc[1]["path"]))
print(doc[0]["durationMs"], doc[0]["duration"], doc[0]["bitRateKbps"], doc[0]["codecEngineCanConvert"])
)";
    Result py = RunProgram({"python3", "-c", script, dir.File("info.json")});
    ASSERT_EQ(py.exitCode, 0) << py.err << "\n" << r.out;
    std::string expectedName = "\"" + dir.path() + "/odd \\\"name\\\" \\\\ \\t\\n\\ufffd.mp3\"";
    std::string expectedFirst = std::to_string(GetLengthOfMp3File(kSample.c_str()));
    EXPECT_EQ(py.out.substr(0, py.out.find('\n')), expectedName);
    std::string second = py.out.substr(py.out.find('\n') + 1);
    EXPECT_EQ(second.substr(0, second.find(' ')), expectedFirst);
    EXPECT_TRUE(Contains(second, std::to_string(GetBitRateOfMp3File(kSample.c_str())) +
                                     (IsConversionPossible(kSample.c_str()) ? " True" : " False")))
        << second;
}

TEST(CliInfo, RefusesWhatIsNotARegularFileWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("pipe.mp3").c_str(), 0600), 0);
    // A named pipe with no writer must not block the command.
    Result r = RunCli({"info", dir.File("pipe.mp3"), dir.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "pipe.mp3: is not a regular file")) << r.err;
    EXPECT_TRUE(Contains(r.err, dir.path() + ": is a directory")) << r.err;
}

}  // namespace
