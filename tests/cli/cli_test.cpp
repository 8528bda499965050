// The mp3wave command and the C host example, run as a user runs them: tables
// of command lines with their exit codes, messages and the files before and
// after; the progress bar in a pseudo-terminal, and a stop by signal in the
// middle of a long conversion.
#include "support/test_support.h"

#include "mp3wave.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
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
    pid_t pid() const { return pid_; }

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

std::string ReadText(const std::string& path) {
    Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// "{d}" in a command line stands for the test's folder.
std::vector<std::string> InFolder(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<std::string> out;
    for (std::string arg : args) {
        for (std::size_t at; (at = arg.find("{d}")) != std::string::npos;) arg.replace(at, 3, dir);
        out.push_back(arg);
    }
    return out;
}

std::string Quoted(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) line += " '" + a + "'";
    return line;
}

// Every entry under a folder by its relative path: a file's content, a
// link's target, "/" for a folder, "node" for anything else.
std::map<std::string, std::string> Tree(const std::string& dir) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(entry.path(), dir).string();
        if (entry.is_symlink()) {
            tree[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            tree[name] = ReadText(entry.path().string());
        } else {
            tree[name] = entry.is_directory() ? "/" : "node";
        }
    }
    return tree;
}

// Hidden names the command gives its temporary files.
std::vector<std::string> TemporaryFiles(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string()[0] == '.') found.push_back(entry.path().string());
    return found;
}

// ---------------------------------------------------------------------------

TEST(CliUsage, MalformedCommandLinesExitWithTwoAndExplain) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "mp3wave: no FILE given"},
        {{"convert"}, "mp3wave: convert: INPUT is required\nTry 'mp3wave convert --help'"},
        {{"convert", "-f", "-q"}, "INPUT is required"},
        {{"-o", "x.wav", "a.mp3", "b.mp3"}, "-o names the output of one INPUT; use -d DIR for several"},
        {{"-o", "x.wav", "-d", dir.path(), "a.mp3"}, "--output excludes --directory"},
        {{"--engine", "vinyl", "a.mp3"}, "--engine: vinyl not in {codec,media}"},
        {{"a.mp3", "--engine"}, "--engine: 1 required"},
        {{"-x", "a.mp3"}, "The following argument was not expected: -x"},
        {{"convert", "--frobnicate", "a.mp3"}, "not expected: --frobnicate"},
        {{"a.mp3", "-d"}, "--directory: 1 required"},
        {{""}, "INPUT is empty"},
        {{"-o", "", "a.mp3"}, "-o: the output name is empty"},
        {{"-"}, "-: an input cannot be read from standard input"},
        {{"convert", "a.mp3", "-"}, "cannot be read from standard input"},
        {{"@" + dir.File("list.txt")}, "a list of files is read only by the media engine (--engine media)"},
        {{"info"}, "mp3wave: info: FILE is required\nTry 'mp3wave info --help'"},
        {{"info", "--yaml", "a.mp3"}, "not expected: --yaml"},
        {{"codecs", "now"}, "mp3wave: codecs: The following argument was not expected: now"},
        {{"-j", "0", "a.mp3"}, "--jobs: Value 0 not in range"},
        {{"--jobs", "many", "a.mp3"}, "--jobs"},
        {{"-r", "-o", "x.wav", dir.path()}, "-o names the output of one file; use -d DIR for a folder"},
        {{"--json", "-o", "-", "a.mp3"}, "--json and -o - would both write to standard output"},
        {{"-song.mp3"}, "(to convert the file -song.mp3, put -- before it: mp3wave -- -song.mp3)"},
    };
    for (const Case& c : cases) {
        Result r = RunCli(c.args);
        EXPECT_EQ(r.exitCode, 2) << Quoted(c.args);
        EXPECT_TRUE(Contains(r.err, c.message)) << Quoted(c.args) << "\n" << r.err;
        // --json: a usage error found after the options were read still prints an (empty) array.
        const bool json = std::find(c.args.begin(), c.args.end(), "--json") != c.args.end();
        EXPECT_EQ(r.out, json ? "[]\n" : "") << Quoted(c.args);
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << "a usage error touched a file";
}

TEST(CliUsage, EachCommandHasItsOwnHelpWithEveryOptionInShortAndLongForm) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shown;
    } cases[] = {
        {{"--help"},
         {"Usage: mp3wave [OPTIONS] SUBCOMMAND", "-h,--help", "-V,--version", "convert", "info", "codecs",
          "'mp3wave FILE...' without a command converts"}},
        {{"-h"}, {"Usage: mp3wave [OPTIONS] SUBCOMMAND"}},
        {{"convert", "--help"},
         {"Usage: mp3wave convert [OPTIONS] INPUT...", "-h,--help", "-f,--force", "-q,--quiet", "-o,--output FILE",
          "-d,--directory DIR", "-e,--engine ENGINE", "-r,--recursive", "-j,--jobs N", "-u,--update", "--json",
          "codec  the default", "media  the media-runtime reader", "snapshots", "not a playlist", "Symbolic links",
          "upToDate", "SIGTERM 143", "Exit status"}},
        {{"a.mp3", "-h"}, {"Usage: mp3wave convert [OPTIONS] INPUT..."}},
        {{"info", "--help"},
         {"Usage: mp3wave info [OPTIONS] FILE...", "-h,--help", "--json", "estimatedDurationMs", "VBR",
          "Exit status: 0 when every FILE was examined"}},
        {{"codecs", "-h"},
         {"Usage: mp3wave codecs [OPTIONS]", "-h,--help", "Exit status: 0 a decoder is installed; 1 none is"}},
    };
    for (const Case& c : cases) {
        Result r = RunCli(c.args);
        EXPECT_EQ(r.exitCode, 0) << Quoted(c.args);
        for (const std::string& part : c.shown) EXPECT_TRUE(Contains(r.out, part)) << Quoted(c.args) << ": " << part;
        EXPECT_EQ(r.err, "");
    }
    // A command's help is its own, not the whole program's.
    EXPECT_FALSE(Contains(RunCli({"info", "--help"}).out, "--force"));
    EXPECT_FALSE(Contains(RunCli({"info", "--help"}).out, "SIGINT"));
    EXPECT_FALSE(Contains(RunCli({"codecs", "--help"}).out, "converted"));
    for (const char* flag : {"--version", "-V"}) {
        Result r = RunCli({flag});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "mp3wave " MP3WAVE_VERSION "\n");
    }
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
        {{"convert", "--engine", "codec"}, "song.mp3", "song.wav"},
        {{"--engine=media"}, "song.mp3", "song.wav"},
        {{"convert", "--engine", "media"}, "@list.txt", "list.wav"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Copy(kSample, dir.File("song.mp3"));
        WriteText(dir.File("list.txt"), dir.File("song.mp3") + "\n");
        std::vector<std::string> args = c.options;
        args.push_back(c.input[0] == '@' ? "@" + dir.File(c.input.substr(1)) : dir.File(c.input));
        Result r = RunCli(args);
        EXPECT_EQ(r.exitCode, 0) << c.input << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.input;  // standard error is no terminal: no progress
        EXPECT_EQ(r.out.rfind("converted " + args.back() + " -> " + dir.File(c.output) + " in ", 0), 0u) << r.out;
        ExpectWave(dir.File(c.output));
    }
}

// Command lines in a folder of MP3 files, older outputs, a folder, links and
// list files: exit status, message, and every file afterwards. A file the
// case does not name must be exactly as it was, and no temporary file stays.
TEST(CliConvert, CommandLinesAndTheFilesTheyLeave) {
    enum Kind { kWave, kAbsent };
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;  // in standard error, or standard output when it starts with "out:"
        std::map<std::string, Kind> after;
    } cases[] = {
        // Every positional is an input: two inputs never overwrite each other.
        {{"{d}/a.mp3", "{d}/b.mp3"}, 0, "out:2 of 2 files converted\n", {{"a.wav", kWave}, {"b.wav", kWave}}},
        {{"convert", "-f", "{d}/a.mp3", "{d}/b.mp3"},
         0,
         "out:2 of 2 files converted\n",
         {{"a.wav", kWave}, {"b.wav", kWave}}},
        {{"-o", "{d}/out.wav", "{d}/a.mp3"}, 0, "out:converted {d}/a.mp3 -> {d}/out.wav in ", {{"out.wav", kWave}}},
        {{"-q", "--directory", "{d}/sub", "{d}/a.mp3", "{d}/b.mp3"},
         0,
         "out:2 of 2",
         {{"sub/a.wav", kWave}, {"sub/b.wav", kWave}}},
        // An existing output: refused without -f; with it, replaced only by a complete conversion.
        {{"{d}/a.mp3", "--output", "{d}/old.wav"}, 1, "mp3wave: {d}/old.wav: exists; use -f to replace it\n", {}},
        {{"-f", "{d}/a.mp3", "-o", "{d}/old.wav"}, 0, "", {{"old.wav", kWave}}},
        {{"-f", "{d}/text.mp3", "-o", "{d}/old.wav"},
         1,
         "mp3wave: {d}/text.mp3: no decodable MPEG audio found (status 439)\n",
         {}},
        {{"--engine", "media", "--force", "{d}/text.mp3", "-o", "{d}/old.wav"},
         1,
         "mp3wave: {d}/text.mp3: no decodable MPEG audio found (status 441)\n",
         {}},
        // Nothing that is read, a folder, or written twice, even with -f.
        {{"-f", "{d}/a.mp3", "-o", "{d}/a.mp3"}, 1, "{d}/a.mp3: is an input of this command", {}},
        {{"-f", "{d}/a.mp3", "-o", "{d}/link.wav"}, 1, "{d}/link.wav: is an input of this command", {}},
        {{"-f", "{d}/a.mp3", "{d}/x.wav"}, 1, "{d}/x.wav: is an input of this command", {{"a.wav", kWave}}},
        {{"-f", "--engine", "media", "@{d}/self.txt", "-o", "{d}/old.wav"}, 1, "{d}/old.wav: is an input", {}},
        {{"-f", "{d}/a.mp3", "-o", "{d}/sub"}, 1, "{d}/sub: is a folder", {}},
        {{"-f", "-o", "{d}/zero.wav", "{d}/a.mp3"}, 1, "{d}/zero.wav: is not a regular file", {}},
        // The null device: converted, nothing kept; the link stays as it was.
        {{"-o", "{d}/null.wav", "{d}/a.mp3"}, 0, "out:converted {d}/a.mp3 -> {d}/null.wav in ", {}},
        {{"-o", "/dev/null", "{d}/a.mp3"}, 0, "out:converted {d}/a.mp3 -> /dev/null in ", {}},
        {{"-d", "{d}/sub", "{d}/one/x.mp3", "{d}/two/x.mp3"}, 1, "{d}/sub/x.wav: would be written by two inputs", {}},
        {{"{d}/a.mp3", "{d}/a.mp3"}, 1, "{d}/a.wav: would be written by two inputs", {}},
        // A refused input fails alone: the others are converted.
        {{"-d", "{d}/sub", "{d}/one/x.mp3", "{d}/a.mp3", "{d}/two/x.mp3"},
         1,
         "mp3wave: {d}/sub/x.wav: would be written by two inputs ({d}/one/x.mp3 and {d}/two/x.mp3); none of them "
         "is converted\n",
         {{"sub/a.wav", kWave}}},
        {{"-d", "{d}", "{d}/b.mp3", "{d}/one/x.mp3"},
         1,
         "mp3wave: {d}/x.wav: exists; use -f to replace it\n",
         {{"b.wav", kWave}}},
        {{"-d", "{d}", "{d}/b.mp3", "{d}/one/x.mp3"}, 1, "out:1 of 2 files converted, 1 refused\n", {{"b.wav", kWave}}},
        // The system's reasons, found before the library is called.
        {{"{d}/missing.mp3"}, 1, "mp3wave: {d}/missing.mp3: No such file or directory\n", {}},
        {{"{d}/sub"}, 1, "mp3wave: {d}/sub: Is a directory (-r converts the MP3 files below a folder)\n", {}},
        {{"-o", "{d}/nofolder/g.wav", "{d}/a.mp3"}, 1, "mp3wave: {d}/nofolder/g.wav: No such file or directory\n", {}},
        {{"-o", "{d}/a.mp3/g.wav", "{d}/b.mp3"}, 1, "mp3wave: {d}/a.mp3/g.wav: Not a directory\n", {}},
        {{"-d", "{d}/missing", "{d}/a.mp3"}, 1, "mp3wave: {d}/missing: No such file or directory\n", {}},
        {{"-d", "{d}/a.mp3", "{d}/b.mp3"}, 1, "mp3wave: {d}/a.mp3: Not a directory\n", {}},
        // A failing input does not stop the others.
        {{"-d", "{d}/sub", "{d}/a.mp3", "{d}/text.mp3", "{d}/missing.mp3", "{d}/b.mp3"},
         1,
         "out:2 of 4 files converted, 2 failed\n",
         {{"sub/a.wav", kWave}, {"sub/b.wav", kWave}}},
        // List files, checked line by line before the library reads them.
        {{"--engine", "media", "@{d}/good.txt"}, 0, "", {{"good.wav", kWave}}},
        {{"--engine", "media", "@{d}/short.txt"},
         1,
         "mp3wave: {d}/short.txt: line 2: {d}/text.mp3: shorter than the first file (5000 bytes, the first has ",
         {}},
        {{"--engine", "media", "@{d}/gaps.txt"},
         1,
         "mp3wave: {d}/gaps.txt: line 2: an empty line names no file\n"
         "mp3wave: {d}/gaps.txt: line 3: {d}/missing.mp3: No such file or directory\n",
         {}},
        {{"--engine", "media", "@{d}/missing.txt"}, 1, "mp3wave: {d}/missing.txt: No such file or directory\n", {}},
        {{"--engine", "media", "@{d}/empty.txt"}, 1, "mp3wave: {d}/empty.txt: names no file\n", {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const char* sub : {"sub", "one", "two"}) fs::create_directories(dir.File(sub));
        Copy(kSample, dir.File("a.mp3"));
        Copy(DataPath("cbr128_plain.mp3"), dir.File("b.mp3"));
        Copy(DataPath("cbr128_plain.mp3"), dir.File("one/x.mp3"));
        Copy(DataPath("cbr128_plain.mp3"), dir.File("two/x.mp3"));
        Copy(kSample, dir.File("x.wav"));  // an MP3 file with the name of its output
        WriteText(dir.File("text.mp3"), std::string(5000, 'x'));
        WriteText(dir.File("old.wav"), "an older conversion");
        fs::create_symlink(dir.File("a.mp3"), dir.File("link.wav"));
        fs::create_symlink("/dev/null", dir.File("null.wav"));
        fs::create_symlink("/dev/zero", dir.File("zero.wav"));
        WriteText(dir.File("good.txt"), dir.File("b.mp3") + "\n" + dir.File("a.mp3") + "\n");
        WriteText(dir.File("self.txt"), dir.File("a.mp3") + "\n" + dir.File("old.wav") + "\n");
        WriteText(dir.File("short.txt"), dir.File("a.mp3") + "\n" + dir.File("text.mp3") + "\n");
        WriteText(dir.File("gaps.txt"), dir.File("a.mp3") + "\n\n" + dir.File("missing.mp3") + "\n");
        WriteText(dir.File("empty.txt"), "");
        const auto before = Tree(dir.path());

        const std::vector<std::string> args = InFolder(c.args, dir.path());
        const std::string line = Quoted(args);
        Result r = RunCli(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << line << "\n" << r.err;
        const std::string message = InFolder({c.message}, dir.path())[0];
        if (message.rfind("out:", 0) == 0)
            EXPECT_TRUE(Contains(r.out, message.substr(4))) << line << "\n" << r.out;
        else
            EXPECT_TRUE(Contains(r.err, message)) << line << "\n" << r.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(r.err, "") << line;
        }

        auto now = Tree(dir.path());
        for (const auto& [name, kind] : c.after) {
            if (kind == kWave)
                ExpectWave(dir.File(name));
            else
                EXPECT_EQ(now.count(name), 0u) << line << ": " << name;
            now.erase(name);
        }
        auto expected = before;
        for (const auto& named : c.after) expected.erase(named.first);
        EXPECT_EQ(now, expected) << line << ": a file changed that the case does not name";
        EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>()) << line;
    }
}

// Outputs that are no regular files are refused with and without -f, and stay.
TEST(CliConvert, RefusesDeviceFifoAndSocketOutputsAndLeavesThemAsTheyWere) {
    TempDir dir;
    Copy(kSample, dir.File("a.mp3"));
    ASSERT_EQ(::mkfifo(dir.File("fifo.wav").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = dir.File("socket.wav");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::vector<std::string> nodes{"fifo.wav", "socket.wav"};
    // A character device like /dev/zero (the null device alone is taken): only root may make one.
    if (::mknod(dir.File("device.wav").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0) nodes.push_back("device.wav");
    for (const std::string& node : nodes) {
        struct stat before;
        ASSERT_EQ(::lstat(dir.File(node).c_str(), &before), 0);
        for (bool force : {false, true}) {
            std::vector<std::string> args{dir.File("a.mp3"), "-o", dir.File(node)};
            if (force) args.insert(args.begin(), "-f");
            Result r = RunCli(args);
            EXPECT_EQ(r.exitCode, 1) << Quoted(args);
            EXPECT_TRUE(Contains(r.err, dir.File(node) + ": is not a regular file")) << r.err;
            struct stat after;
            ASSERT_EQ(::lstat(dir.File(node).c_str(), &after), 0) << node << " was removed";
            EXPECT_EQ(after.st_mode, before.st_mode) << node;
            EXPECT_EQ(after.st_ino, before.st_ino) << node;
        }
    }
    ::close(sock);
    EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>());
}

// TMPDIR for the command lines a test runs, restored afterwards.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& path) {
        const char* old = std::getenv("TMPDIR");
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~TemporaryFolder() {
        if (had_)
            ::setenv("TMPDIR", old_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    bool had_ = false;
    std::string old_;
};

// "-o -": the WAVE file on standard output, by way of a temporary file in
// TMPDIR that is gone afterwards.
TEST(CliConvert, WritesTheWaveToStandardOutputThatPythonsWaveModuleReads) {
    TempDir dir, tmp;
    const char* oldTmp = std::getenv("TMPDIR");
    std::string saved = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    Result good = RunCli({"convert", "-o", "-", kSample});
    WriteText(dir.path() + "/text.mp3", "not audio");
    Result bad = RunCli({"-o", "-", dir.File("text.mp3")});
    if (oldTmp)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");

    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(good.err.rfind("converted " + kSample + " -> standard output in ", 0), 0u) << good.err;
    WriteText(dir.File("stdout.wav"), good.out);
    Result py = RunProgram({"python3", "-c",
                            "import sys, wave\n"
                            "w = wave.open(sys.argv[1], 'rb')\n"
                            "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes() > 0)\n",
                            dir.File("stdout.wav")});
    EXPECT_EQ(py.exitCode, 0) << py.err;
    EXPECT_EQ(py.out, "2 2 44100 True\n");

    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(Contains(bad.err, "text.mp3: no decodable MPEG audio found")) << bad.err;
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "a temporary file was left";

    // The sample's exact length is known up front: the stream is the file,
    // byte for byte, in both engines. A damaged stream's is not: the stream
    // is the file but for the streaming sizes of RIFF and "data".
    ASSERT_EQ(RunCli({"-q", "-o", dir.File("file.wav"), kSample}).exitCode, 0);
    EXPECT_TRUE(good.out == ReadText(dir.File("file.wav"))) << "the stream differs from the file";
    for (const char* engine : {"codec", "media"}) {
        for (const std::string& input : {kSample, DataPath("damaged.mp3")}) {
            SCOPED_TRACE(std::string(engine) + " " + input);
            const std::string wav = dir.File(std::string(engine) + ".wav");
            fs::remove(wav);
            ASSERT_EQ(RunCli({"-q", "-e", engine, "-o", wav, input}).exitCode, 0);
            Result streamed = RunCli({"-q", "-e", engine, "-o", "-", input});
            ASSERT_EQ(streamed.exitCode, 0) << streamed.err;
            std::string file = ReadText(wav);
            if (input != kSample) {
                file.replace(4, 4, std::string(4, '\xff'));
                file.replace(file.find("data") + 4, 4, std::string(4, '\xff'));
            }
            EXPECT_TRUE(streamed.out == file) << "the stream differs from the file";
        }
    }

    // A failure names what failed: the temporary place, or the pipe.
    struct Case {
        std::string tmpdir, shell, message;
    } cases[] = {
        {dir.File("missing"), "exec \"$0\" -o - \"$1\" >/dev/null",
         "mp3wave: the temporary file for standard output in " + dir.File("missing") +
             " (TMPDIR, else /tmp): No such file or directory\n"},
        {tmp.path(), "\"$0\" -o - \"$1\" | head -c 10 >/dev/null",
         "mp3wave: standard output (a pipe): Broken pipe (standard output got an incomplete WAVE file)\n"},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder(c.tmpdir);
        Result r = RunProgram({"sh", "-c", c.shell, kCli, kSample});
        EXPECT_EQ(r.err, c.message) << c.shell;
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// -r -d makes a missing DIR as it makes the folders below it, and removes it
// again when no output came; only DIR itself, not missing folders above it.
TEST(CliConvert, RecursiveMakesAMissingDirectory) {
    TempDir dir;
    fs::create_directories(dir.File("in/deep"));
    Copy(kSample, dir.File("in/a.mp3"));
    Copy(kSample, dir.File("in/deep/b.mp3"));
    Result made = RunCli({"-q", "-r", "-d", dir.File("out"), dir.File("in")});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    ExpectWave(dir.File("out/a.wav"));
    ExpectWave(dir.File("out/deep/b.wav"));

    fs::create_directories(dir.File("bad"));
    WriteText(dir.File("bad/text.mp3"), std::string(5000, 'x'));
    Result failed = RunCli({"-q", "-r", "-d", dir.File("none"), dir.File("bad")});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir.File("none"))) << "the folder made for the failed output was left";

    Result above = RunCli({"-q", "-r", "-d", dir.File("no/out"), dir.File("in")});
    EXPECT_EQ(above.exitCode, 1);
    EXPECT_TRUE(Contains(above.err, dir.File("no/out") + ": No such file or directory")) << above.err;
    EXPECT_FALSE(fs::exists(dir.File("no")));
}

// The conversion's words for an empty file are info's, in both engines; a
// full disk is named as the file system names it.
TEST(CliConvert, NamesAnEmptyInputAndAFullDisk) {
    TempDir dir;
    WriteText(dir.File("empty.mp3"), "");
    for (const char* engine : {"codec", "media"}) {
        Result r = RunCli({"-e", engine, "-o", dir.File("e.wav"), dir.File("empty.mp3")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Contains(r.err, dir.File("empty.mp3") + ": the file is empty (status ")) << r.err;
        EXPECT_TRUE(Contains(RunCli({"info", dir.File("empty.mp3")}).err, "the file is empty"));
    }

    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    fs::create_directories(dir.File("small"));
    if (RunProgram({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", dir.File("small")}).exitCode != 0)
        GTEST_SKIP() << "no tmpfs could be mounted";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-o", dir.File("small/x.wav"), kSample}, dir.File("small/x.wav") + ": No space left on device (status "},
        {{"-e", "media", "-o", dir.File("small/x.wav"), kSample},
         dir.File("small/x.wav") + ": No space left on device (status "},
        {{"-o", "/dev/null", kSample}, "(in TMPDIR or /tmp) for /dev/null: No space left on device (status "},
    };
    {
        TemporaryFolder folder(dir.File("small"));
        for (const Case& c : cases) {
            Result r = RunCli(c.args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
            EXPECT_TRUE(fs::is_empty(dir.File("small"))) << "a partial output was left";
        }
    }
    RunProgram({"umount", dir.File("small")});
}

// A write failure (here a file-size limit) is put down to the 4 GiB limit of
// a RIFF file only for a VBR stream whose estimated length passes it (its
// length could not be known before converting); a CBR stream of that length
// is written as RF64, so its write failure is only that.
TEST(CliConvert, AWriteFailureOfAFileTooLongForAWaveFileSaysSo) {
    TempDir dir;
    // The sample, then seven hours' worth of bytes at its 128 kbit/s (a sparse file).
    ASSERT_TRUE(WriteSparseFile(dir.File("long.mp3"), 7ll * 3600 * 16000, ReadBytes(kSample)));
    // Four copies of the VBR fixture, then bytes enough for 30 hours at its first frame's rate.
    const Bytes vbr = ReadBytes(testing_support::DataPath("vbr_mpeg2_mono.mp3"));
    Bytes vbrHead;
    for (int i = 0; i < 4; ++i) vbrHead.insert(vbrHead.end(), vbr.begin(), vbr.end());
    ASSERT_TRUE(WriteSparseFile(dir.File("vbr.mp3"), 1'000'000'000, vbrHead));
    Copy(kSample, dir.File("short.mp3"));
    for (const char* engine : {"codec", "media"}) {
        struct Case {
            std::string input, message;
        } cases[] = {
            {dir.File("vbr.mp3"), dir.File("vbr.mp3") + ": too long for a WAVE file (about "},
            {dir.File("long.mp3"), dir.File("long.wav") + ": PCM data was written short (disk full?) (status 425)"},
            {dir.File("short.mp3"), dir.File("short.wav") + ": PCM data was written short (disk full?) (status 425)"},
        };
        for (const Case& c : cases) {
            // The limit makes writes fail with EFBIG instead of raising SIGXFSZ.
            Result r = RunProgram({"sh", "-c", "trap '' XFSZ; exec prlimit --fsize=200000 \"$@\"", "sh", kCli,
                                   "--engine", engine, c.input});
            EXPECT_EQ(r.exitCode, 1) << engine << " " << c.input << "\n" << r.err;
            EXPECT_TRUE(Contains(r.err, c.message)) << engine << "\n" << r.err;
        }
        EXPECT_TRUE(Contains(RunProgram({"sh", "-c", "trap '' XFSZ; exec prlimit --fsize=200000 \"$@\"", "sh", kCli,
                                         "--engine", engine, dir.File("vbr.mp3")})
                                 .err,
                             " mono needs 5.5 GB; its length was not known before converting, and a RIFF WAVE file "
                             "holds at most 4 GiB)\n"));
    }
    EXPECT_FALSE(FileExists(dir.File("long.wav")));
    EXPECT_FALSE(FileExists(dir.File("vbr.wav")));
    EXPECT_FALSE(FileExists(dir.File("short.wav")));
    EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>());
}

// The command's checks stop at the library's own limits: a list line is read
// in 259 bytes with its line end, and the media engine takes a source path of
// at most 259 bytes ("@" included).
TEST(CliConvert, ListLinesAndMediaPathsAreCheckedAtTheLibrarysLimits) {
    TempDir dir;
    // A copy of the sample whose path is exactly LENGTH bytes long.
    auto sampleAt = [&](std::size_t length) {
        std::string path = dir.path() + "/";
        path += std::string(length - path.size() - 4, 'p') + ".mp3";
        Copy(kSample, path);
        return path;
    };
    auto listOf = [&](const std::string& name, const std::string& text) {
        WriteText(dir.File(name), text);
        return "@" + dir.File(name);
    };
    const std::string path257 = sampleAt(257), path258 = sampleAt(258), path259 = sampleAt(259),
                      path260 = sampleAt(260);
    std::string listName(259 - dir.path().size() - 1, 'l');
    struct Case {
        std::string engine, input;
        int exitCode;
        std::string message;  // in standard error; none when empty
    } cases[] = {
        {"media", listOf("crlf257.txt", path257 + "\r\n"), 0, ""},
        {"media", listOf("lf258.txt", path258 + "\n"), 0, ""},
        {"media", listOf("last259.txt", path259), 0, ""},  // no line end
        {"media", listOf("crlf258.txt", path258 + "\r\n"), 1,
         dir.File("crlf258.txt") + ": line 1: 260 bytes with its line end; the media engine reads at most 259 (258 "
                                   "characters and LF, 257 and CR LF)\n"},
        {"media", listOf("second.txt", path257 + "\n" + path259 + "\n"), 1, "second.txt: line 2: 260 bytes"},
        {"media", path259, 0, ""},
        {"media", path260, 1,
         path260 + ": a path of 260 bytes is longer than the media engine takes (259 bytes); use the codec engine"},
        {"codec", path260, 0, ""},
        {"media", listOf(listName, path257 + "\n"), 1,
         dir.File(listName) +
             ": a list path of 259 bytes is longer than the media engine takes (258 bytes after the @)"},
    };
    for (const Case& c : cases) {
        TempDir out;
        Result r = RunCli({"-e", c.engine, "-d", out.path(), c.input});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.input << "\n" << r.err;
        if (c.message.empty())
            EXPECT_EQ(r.err, "") << c.input;
        else
            EXPECT_TRUE(Contains(r.err, c.message)) << c.input << "\n" << r.err;
        EXPECT_EQ(fs::is_empty(out.path()), c.exitCode != 0) << c.input;
    }
}

// --json lists every input, refused ones too, under names that come back byte
// for byte; the report lines show control characters in names escaped.
TEST(CliConvert, JsonListsRefusalsAndNamesRecoverablyAndReportLinesShowNamesEscaped) {
    TempDir dir;
    // An escape sequence that would set the terminal's title, a newline, and a byte that is not UTF-8.
    const std::string odd = dir.File("odd\033]0;title\a\n\xff.mp3");
    const std::string shown = dir.File("odd\\033]0;title\\a\\n\\377.mp3");
    Copy(kSample, odd);
    Copy(kSample, dir.File("a.mp3"));
    for (const char* sub : {"one", "two", "out", "text"}) fs::create_directories(dir.File(sub));
    Copy(kSample, dir.File("one/x.mp3"));
    Copy(kSample, dir.File("two/x.mp3"));

    Result r = RunCli(
        {"--json", "-d", dir.File("out"), odd, dir.File("one/x.mp3"), dir.File("a.mp3"), dir.File("two/x.mp3")});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    WriteText(dir.File("report.json"), r.out);
    const char* script = R"(
import json, os, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
print([item["result"] for item in doc])
print(os.fsencode(doc[0]["input"]) == os.fsencode(sys.argv[2]), os.path.exists(doc[0]["output"]))
print(doc[1]["message"] == doc[3]["message"], doc[1]["status"], doc[1]["output"] == doc[3]["output"])
)";
    Result py = RunProgram({"python3", "-c", script, dir.File("report.json"), odd});
    ASSERT_EQ(py.exitCode, 0) << py.err << "\n" << r.out;
    EXPECT_EQ(py.out, "['converted', 'refused', 'converted', 'refused']\nTrue True\nTrue None True\n");
    // The clash is told once, the odd name escaped, and no control character reaches the terminal.
    const std::string clash = dir.File("out/x.wav") + ": would be written by two inputs";
    EXPECT_EQ(r.err.find(clash), r.err.rfind(clash)) << r.err;
    EXPECT_TRUE(Contains(r.err, "converted " + shown + " -> ")) << r.err;
    EXPECT_EQ(r.err.find_first_of("\033\a"), std::string::npos) << r.err;
    EXPECT_TRUE(Contains(r.err, "2 of 4 files converted, 2 refused\n")) << r.err;

    // Without --json the same lines go to standard output; a message naming the file escapes it too.
    WriteText(dir.File("text/bad\033[31m.mp3"), "not audio");
    Result text = RunCli({"-d", dir.File("text"), odd, dir.File("text/bad\033[31m.mp3")});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_TRUE(Contains(text.out, "converted " + shown + " -> " + dir.File("text/odd\\033]0;title\\a\\n\\377.wav")))
        << text.out;
    EXPECT_TRUE(Contains(text.err, dir.File("text/bad\\033[31m.mp3") + ": no decodable MPEG audio found")) << text.err;
    EXPECT_EQ((text.out + text.err).find_first_of("\033\a"), std::string::npos);

    WriteText(dir.File("one/notes.txt"), "liner notes");
    Result one = RunCli({"-r", "-d", dir.File("text"), dir.File("one")});
    EXPECT_TRUE(Contains(one.out, "1 of 1 file converted; 1 other file passed over\n")) << one.out;
}

// A folder below the tree that cannot be read is a failed entry under its
// own path; the rest of the tree is converted.
TEST(CliConvert, AnUnreadableFolderIsReportedUnderItsOwnPath) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir.File("tree/open"));
    fs::create_directories(dir.File("tree/locked"));
    fs::create_directories(dir.File("out"));
    fs::permissions(dir.File("out"), fs::perms::all);
    Copy(kSample, dir.File("tree/open/a.mp3"));
    Copy(kSample, dir.File("tree/locked/b.mp3"));
    fs::permissions(dir.File("tree/open/a.mp3"), fs::perms::owner_all | fs::perms::others_read);
    fs::permissions(dir.File("tree/locked"), fs::perms::none);
    std::vector<std::string> argv{kCli, "-r", "--json", "-d", dir.File("out"), dir.File("tree")};
    // Root reads every folder: run as nobody then.
    if (geteuid() == 0) {
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        if (RunProgram({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kCli, "--version"}).exitCode !=
            0)
            GTEST_SKIP() << "nobody cannot run " << kCli;
    }
    Result r = RunProgram(argv);
    fs::permissions(dir.File("tree/locked"), fs::perms::owner_all);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "mp3wave: " + dir.File("tree/locked") + ": Permission denied\n")) << r.err;
    EXPECT_TRUE(Contains(r.out, "{\"input\": \"" + dir.File("tree/locked") +
                                    "\", \"output\": null, \"result\": "
                                    "\"failed\", \"status\": null, \"message\": \"" +
                                    dir.File("tree/locked") + ": Permission denied\""))
        << r.out;
    ExpectWave(dir.File("out/open/a.wav"));
}

// A signal that comes while a large tree is walked ends the walk and still
// gives the summary, the JSON array and the signal's exit status.
TEST(CliConvert, ASignalDuringTheWalkOfALargeTreeEndsInTheReport) {
    TempDir dir;
    const int kFolders = 200, kFiles = 200;
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string path = dir.File("tree/f" + std::to_string(1000 + folder));
        fs::create_directories(path);
        for (int file = 0; file < kFiles; ++file) WriteText(path + "/" + std::to_string(1000 + file) + ".mp3", "");
    }
    fs::create_directories(dir.File("out"));
    Child child({kCli, "-r", "--json", "-d", dir.File("out"), dir.File("tree")}, Stderr::kPipe);
    // As soon as the command catches SIGINT.
    const std::string status = "/proc/" + std::to_string(child.pid()) + "/status";
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    bool caught = false;
    while (!caught && Clock::now() < deadline) {
        std::string text = ReadText(status);
        std::size_t at = text.find("SigCgt:\t");
        caught = at != std::string::npos &&
                 (std::stoull(text.substr(at + 8, 16), nullptr, 16) & (1ull << (SIGINT - 1)));
    }
    ASSERT_TRUE(caught);
    child.Signal(SIGINT);
    Result r = child.Finish();
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_EQ(r.signal, 0);
    WriteText(dir.File("report.json"), r.out);
    Result py = RunProgram({"python3", "-c",
                            "import json, sys\n"
                            "doc = json.load(open(sys.argv[1]))\n"
                            "print(len(doc) < int(sys.argv[2]), set(item['result'] for item in doc))\n",
                            dir.File("report.json"), std::to_string(kFolders * kFiles)});
    EXPECT_EQ(py.out, "True {'notStarted'}\n") << py.err << r.out.substr(0, 500);
    EXPECT_TRUE(fs::is_empty(dir.File("out")));
}

// ---------------------------------------------------------------------------

// A small music library: MP3 names in mixed case two folders deep, other
// files, a file that is not audio, and links inside and out of the tree.
class Library : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"music/Artist/Album", "music/Other", "music/Linked"})
            fs::create_directories(dir_.File(folder));
        Copy(kSample, dir_.File("music/Artist/Album/01 Song.mp3"));
        Copy(DataPath("cbr128_plain.mp3"), dir_.File("music/Artist/Album/02 Loud.MP3"));
        Copy(DataPath("layer2_48k.mp2"), dir_.File("music/Artist/layer2.Mp2"));
        Copy(DataPath("mpeg25_mono.mp3"), dir_.File("music/Other/mono.mpa"));
        Copy(kSample, dir_.File("music/Artist/Album/cover.jpg"));
        WriteText(dir_.File("music/Other/notes.txt"), "liner notes");
        WriteText(dir_.File("music/Other/bad.mp3"), std::string(5000, 'x'));
        Copy(kSample, dir_.File("elsewhere.mp3"));
        fs::create_symlink(dir_.File("elsewhere.mp3"), dir_.File("music/Other/outside.mp3"));
        fs::create_symlink("../Artist/Album/01 Song.mp3", dir_.File("music/Other/inside.mp3"));
        fs::create_symlink("../Artist", dir_.File("music/Linked/folder.mp3"));
        fs::create_symlink("missing.mp3", dir_.File("music/Linked/dangling.mp3"));
    }

    std::string Music() const { return dir_.File("music"); }
    std::string Path(const std::string& name) const { return dir_.File(name); }

    // The sources converted from music/, by output below the mirror, in input order.
    const std::vector<std::pair<std::string, std::string>> kConverted = {
        {"Artist/Album/01 Song.wav", "Artist/Album/01 Song.mp3"},
        {"Artist/Album/02 Loud.wav", "Artist/Album/02 Loud.MP3"},
        {"Artist/layer2.wav", "Artist/layer2.Mp2"},
        {"Other/inside.wav", "Other/inside.mp3"},
        {"Other/mono.wav", "Other/mono.mpa"},
    };

    TempDir dir_;
};

// Every file below a folder the command lists in the output tree.
std::vector<std::string> FilesBelow(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), dir).string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(Library, RecursiveMirrorsTheTreeTheSameWhateverTheJobsAndReportsTheBadFile) {
    std::vector<std::string> expected;
    for (const auto& converted : kConverted) expected.push_back(converted.first);
    std::sort(expected.begin(), expected.end());
    std::string firstRun;
    for (const char* jobs : {"1", "4"}) {
        fs::create_directories(Path(std::string("out") + jobs));
        const std::string out = Path(std::string("out") + jobs);
        Result r = RunCli({"-r", "-j", jobs, "-d", out, Music()});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, "mp3wave: " + Music() + "/Other/bad.mp3: no decodable MPEG audio found (status 439)\n");
        // In input order whatever the jobs: sorted by path.
        std::string lines;
        for (const auto& [output, source] : kConverted)
            lines += "converted " + Music() + "/" + source + " -> " + out + "/" + output + " in ";
        std::string got = std::regex_replace(r.out, std::regex("in [0-9.]+ s\n"), "in ");
        EXPECT_EQ(got, lines + "5 of 6 files converted, 1 failed; 5 other files passed over\n") << r.out;
        EXPECT_EQ(FilesBelow(out), expected);
        for (const auto& converted : kConverted) ExpectWave(out + "/" + converted.first);
    }
    // The same bytes as a conversion of each file alone.
    for (const auto& [output, source] : kConverted) {
        Result single = RunCli({"-o", Path("single.wav"), "-f", Music() + "/" + source});
        ASSERT_EQ(single.exitCode, 0) << single.err;
        EXPECT_EQ(ReadBytes(Path("out1/" + output)), ReadBytes(Path("single.wav"))) << output;
        EXPECT_EQ(ReadBytes(Path("out4/" + output)), ReadBytes(Path("single.wav"))) << output;
    }
    EXPECT_FALSE(FileExists(Path("out1/Other/bad.wav")));
    EXPECT_EQ(TemporaryFiles(dir_.path()), std::vector<std::string>());
}

TEST_F(Library, WithoutDirectoryEachOutputGoesBesideItsFileAndALinkInDirIsNotWrittenThrough) {
    Result r = RunCli({"-r", "-q", Music()});
    EXPECT_EQ(r.exitCode, 1);
    for (const auto& converted : kConverted) ExpectWave(Music() + "/" + converted.first);

    // An output folder that is a link leading out of DIR is refused, and the
    // inputs of other folders are converted.
    fs::create_directories(Path("out"));
    fs::create_directories(Path("target"));
    fs::create_symlink(Path("target"), Path("out/Album"));
    r = RunCli({"-r", "-d", Path("out"), Music() + "/Artist"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, Path("out/Album") + ": is a link; outputs are written only into folders below"))
        << r.err;
    EXPECT_TRUE(fs::is_empty(Path("target")));
    ExpectWave(Path("out/layer2.wav"));
}

// -u after a stopped or changed run: only what is missing or older than its
// input is converted, and the JSON report says what became of each input.
TEST_F(Library, UpdateConvertsOnlyWhatIsMissingOrOutdatedAndJsonReportsEachInput) {
    const std::string out = Path("out");
    fs::create_directories(out);
    ASSERT_EQ(RunCli({"-r", "-q", "-d", out, Music()}).exitCode, 1);
    // One output gone, one input changed since its conversion.
    fs::remove(out + "/Artist/layer2.wav");
    const std::string changed = Music() + "/Other/mono.mpa";
    fs::last_write_time(changed, fs::last_write_time(out + "/Other/mono.wav") + std::chrono::seconds(5));
    const auto untouched = fs::last_write_time(out + "/Artist/Album/01 Song.wav");

    Result r = RunCli({"-r", "-u", "--json", "-d", out, Music()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "2 of 6 files converted, 3 up to date, 1 failed; 5 other files passed over\n"))
        << r.err;
    EXPECT_TRUE(Contains(
        r.err, "up to date: " + Music() + "/Artist/Album/01 Song.mp3 -> " + out + "/Artist/Album/01 Song.wav\n"))
        << r.err;
    EXPECT_EQ(fs::last_write_time(out + "/Artist/Album/01 Song.wav"), untouched);
    ExpectWave(out + "/Artist/layer2.wav");
    WriteText(Path("report.json"), r.out);
    const char* script = R"(
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
for item in doc:
    assert set(item) == {"input", "output", "result", "status", "message", "seconds"}, item
    assert isinstance(item["seconds"], float) and isinstance(item["message"], str), item
    if item["result"] == "passedOver":
        assert item["output"] is None and item["status"] is None, item
        print(item["input"][len(sys.argv[2]) + 1:], item["result"], item["message"])
    else:
        print(item["input"][len(sys.argv[2]) + 1:], item["output"][len(sys.argv[3]) + 1:], item["result"],
              item["status"])
)";
    Result py = RunProgram({"python3", "-c", script, Path("report.json"), Music(), out});
    ASSERT_EQ(py.exitCode, 0) << py.err << "\n" << r.out;
    EXPECT_EQ(py.out,
              "Artist/Album/01 Song.mp3 Artist/Album/01 Song.wav upToDate None\n"
              "Artist/Album/02 Loud.MP3 Artist/Album/02 Loud.wav upToDate None\n"
              "Artist/Album/cover.jpg passedOver not named .mp3, .mp2 or .mpa\n"
              "Artist/layer2.Mp2 Artist/layer2.wav converted 0\n"
              "Linked/dangling.mp3 passedOver a dangling link\n"
              "Linked/folder.mp3 passedOver a link to a folder\n"
              "Other/bad.mp3 Other/bad.wav failed 439\n"
              "Other/inside.mp3 Other/inside.wav upToDate None\n"
              "Other/mono.mpa Other/mono.wav converted 0\n"
              "Other/notes.txt passedOver not named .mp3, .mp2 or .mpa\n"
              "Other/outside.mp3 passedOver a link leading out of the folder's tree\n");
    EXPECT_EQ(TemporaryFiles(dir_.path()), std::vector<std::string>());
}

// ---------------------------------------------------------------------------

// An hour of audio, made once: the decoder runs at a few thousand times real
// time, and the conversion must still be running when the test signals it.
class LongConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<TempDir>();
        std::string wav = folder_->File("piece.wav"), mp3 = folder_->File("piece.mp3");
        Result sox = RunProgram(
            {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "10", "sine", "200-4000"});
        ASSERT_EQ(sox.exitCode, 0) << sox.err;
        Result lame = RunProgram({"lame", "--silent", "-t", "-b", "32", "--resample", "44.1", wav, mp3});
        ASSERT_EQ(lame.exitCode, 0) << lame.err;
        Bytes piece = ReadBytes(mp3), whole;
        for (int i = 0; i < 360; ++i) whole.insert(whole.end(), piece.begin(), piece.end());
        WriteBytes(folder_->File("long.mp3"), whole);
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static std::string LongMp3() { return folder_->File("long.mp3"); }
    // The command line run on one CPU, where a conversion decodes on one
    // thread: slow enough to be caught half-way on any machine.
    static std::vector<std::string> OnOneCpu(std::vector<std::string> argv) {
        cpu_set_t set;
        CPU_ZERO(&set);
        int cpu = 0;
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            while (cpu < CPU_SETSIZE - 1 && !CPU_ISSET(cpu, &set)) ++cpu;
        argv.insert(argv.begin(), {"taskset", "-c", std::to_string(cpu)});
        return argv;
    }

    static std::unique_ptr<TempDir> folder_;
};
std::unique_ptr<TempDir> LongConversion::folder_;

struct Bar {
    int percent;
    std::string position;  // "k/N", or empty with one input
};

// The progress bars drawn for a file, in order.
std::vector<Bar> Bars(const std::string& terminal, const std::string& name) {
    std::vector<Bar> bars;
    static const std::regex bar(
        "\r *([0-9]+)% \\[[# ]{24}\\] (?:([0-9]+/[0-9]+)  )?[0-9]+:[0-9]{2}, "
        "(?:[0-9]+:[0-9]{2}|-:--) left  ([^\033]*)\033\\[K");
    for (std::sregex_iterator it(terminal.begin(), terminal.end(), bar), end; it != end; ++it)
        if ((*it)[3] == name) bars.push_back({std::stoi((*it)[1]), (*it)[2]});
    return bars;
}

TEST_F(LongConversion, SignalStopsTheConversionKeepsAnOlderOutputAndExitsWith128PlusItsNumber) {
    struct Case {
        const char* name;
        Stderr mode;
        bool quiet;
        int signo;
        bool barExpected;
        bool olderOutput;  // an output of that name exists, and -f is given
    } cases[] = {
        {"terminal, SIGINT", Stderr::kTerminal, false, SIGINT, true, false},
        {"terminal, -q, SIGTERM", Stderr::kTerminal, true, SIGTERM, false, false},
        {"pipe, SIGINT, -f over an older output", Stderr::kPipe, false, SIGINT, false, true},
        {"pipe, SIGHUP, -f over an older output", Stderr::kPipe, false, SIGHUP, false, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string output = dir.File("long.wav");
        if (c.olderOutput) WriteText(output, "an older conversion");
        std::vector<std::string> argv{kCli, "convert", LongMp3(), "-o", output};
        if (c.quiet) argv.push_back("-q");
        if (c.olderOutput) argv.push_back("-f");
        Child child(OnOneCpu(argv), c.mode);
        // Under way: the bar shows a share above 0, or (with no bar) the
        // temporary file has been created.
        bool underWay = child.ReadUntil(
            [&](const Result& r) {
                if (c.barExpected) {
                    auto bars = Bars(r.err, "long.mp3");
                    return !bars.empty() && bars.back().percent > 0;
                }
                return !TemporaryFiles(dir.path()).empty();
            },
            std::chrono::seconds(60));
        ASSERT_TRUE(underWay) << c.name << ": the conversion ended or never began\n" << child.SoFar().err;
        // Nothing half-written under the output's name.
        if (c.olderOutput)
            EXPECT_EQ(ReadText(output), "an older conversion") << c.name;
        else
            EXPECT_FALSE(FileExists(output)) << c.name;
        // Time enough for a bar to be drawn if one were.
        if (!c.barExpected) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        child.Signal(c.signo);
        Result r = child.Finish();

        EXPECT_EQ(r.exitCode, 128 + c.signo) << c.name;
        EXPECT_EQ(r.signal, 0) << c.name;
        if (c.olderOutput) {
            EXPECT_EQ(ReadText(output), "an older conversion") << c.name;
        } else {
            EXPECT_FALSE(FileExists(output)) << c.name << ": a partial output was left";
        }
        EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>()) << c.name;
        EXPECT_TRUE(Contains(r.err, "mp3wave: " + LongMp3() + ": interrupted; nothing written")) << r.err;
        auto bars = Bars(r.err, "long.mp3");
        if (c.barExpected) {
            ASSERT_FALSE(bars.empty());
            for (const Bar& bar : bars) EXPECT_LE(bar.percent, 100);
            for (const Bar& bar : bars) EXPECT_EQ(bar.position, "");  // one input: no "k/N"
            // The bar is wiped before the message is printed.
            EXPECT_TRUE(Contains(r.err, "\r\033[Kmp3wave: " + LongMp3() + ": interrupted")) << r.err;
        } else {
            EXPECT_TRUE(bars.empty()) << c.name;
            EXPECT_FALSE(Contains(r.err, "%")) << c.name << "\n" << r.err;
        }
    }
}

TEST_F(LongConversion, SeveralInputsShowKOfNAndTheSummaryTellsInterruptedFromNotStarted) {
    TempDir dir;
    fs::create_directories(dir.File("out"));
    // A short first input, so the second is soon under way.
    fs::create_symlink(kSample, dir.File("one.mp3"));
    for (const char* name : {"two.mp3", "three.mp3"}) fs::create_symlink(LongMp3(), dir.File(name));
    Child child(
        OnOneCpu({kCli, "-d", dir.File("out"), dir.File("one.mp3"), dir.File("two.mp3"), dir.File("three.mp3")}),
        Stderr::kTerminal);
    bool second = child.ReadUntil(
        [&](const Result& r) {
            auto bars = Bars(r.err, "two.mp3");
            return !bars.empty() && bars.back().percent > 0;
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(second) << child.SoFar().err;
    child.Signal(SIGINT);
    Result r = child.Finish();
    EXPECT_EQ(r.exitCode, 130);
    for (const Bar& bar : Bars(r.err, "one.mp3")) EXPECT_EQ(bar.position, "1/3");
    for (const Bar& bar : Bars(r.err, "two.mp3")) EXPECT_EQ(bar.position, "2/3");
    EXPECT_TRUE(Contains(r.err, "1 of 3 files converted, 1 interrupted, 1 not started")) << r.err;
    ExpectWave(dir.File("out/one.wav"));
    EXPECT_FALSE(FileExists(dir.File("out/two.wav")));
    EXPECT_FALSE(FileExists(dir.File("out/three.wav")));
    EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>());
}

// A signal stops every running conversion of a batch; the report tells the
// interrupted inputs from those not started, and -u then goes on from there.
TEST_F(LongConversion, SigtermStopsEveryRunningJobAndUpdateGoesOnWhereItStopped) {
    TempDir dir;
    fs::create_directories(dir.File("out"));
    fs::create_symlink(kSample, dir.File("one.mp3"));
    for (const char* name : {"two.mp3", "three.mp3", "four.mp3"}) fs::create_symlink(LongMp3(), dir.File(name));
    std::vector<std::string> argv{kCli, "-j", "2", "--json", "-d", dir.File("out")};
    for (const char* name : {"one.mp3", "two.mp3", "three.mp3", "four.mp3"}) argv.push_back(dir.File(name));
    Child child(OnOneCpu(argv), Stderr::kPipe);
    bool bothRunning = child.ReadUntil(
        [&](const Result&) {
            return FileExists(dir.File("out/one.wav")) && TemporaryFiles(dir.File("out")).size() == 2;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(bothRunning) << child.SoFar().err;
    child.Signal(SIGTERM);
    Result r = child.Finish();
    EXPECT_EQ(r.exitCode, 143) << r.err;
    EXPECT_TRUE(Contains(r.err, "1 of 4 files converted, 2 interrupted, 1 not started\n")) << r.err;
    std::string results;
    static const std::regex result("\"result\": \"([a-zA-Z]+)\"");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), result), end; it != end; ++it)
        results += (*it)[1].str() + " ";
    EXPECT_EQ(results, "converted interrupted interrupted notStarted ") << r.out;
    EXPECT_EQ(FilesBelow(dir.File("out")), std::vector<std::string>{"one.wav"});

    // The same batch again, its files short now.
    for (const char* name : {"two.mp3", "three.mp3", "four.mp3"}) {
        fs::remove(dir.File(name));
        fs::create_symlink(kSample, dir.File(name));
    }
    argv[3] = "-u";  // in place of --json
    Result again = RunProgram(argv);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(Contains(again.out, "3 of 4 files converted, 1 up to date\n")) << again.out;
    EXPECT_EQ(FilesBelow(dir.File("out")), (std::vector<std::string>{"four.wav", "one.wav", "three.wav", "two.wav"}));
}

// A worker that dies mid-conversion, or is stopped by a signal sent to it
// alone, fails its input alone: its temporary file is removed, the inputs
// after it are converted by a new worker, and the exit status is 1.
TEST_F(LongConversion, AWorkerKilledMidConversionFailsOnlyItsInput) {
    struct Case {
        int signo;
        std::string message;
    } cases[] = {
        {SIGKILL, ": the conversion's process ended by signal 9"},
        {SIGTERM, ": the conversion's process was stopped by signal 15"},
        {SIGINT, ": the conversion's process was stopped by signal 2"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_symlink(LongMp3(), dir.File("long.mp3"));
        for (const char* name : {"short1.mp3", "short2.mp3", "short3.mp3"}) fs::create_symlink(kSample, dir.File(name));
        Child child(OnOneCpu({kCli, "-j", "1", dir.File("long.mp3"), dir.File("short1.mp3"), dir.File("short2.mp3"),
                              dir.File("short3.mp3")}),
                    Stderr::kPipe);
        ASSERT_TRUE(child.ReadUntil([&](const Result&) { return TemporaryFiles(dir.path()).size() == 1; },
                                    std::chrono::seconds(60)));
        std::string children = ReadText("/proc/" + std::to_string(child.pid()) + "/task/" +
                                        std::to_string(child.pid()) + "/children");
        ASSERT_FALSE(children.empty());
        kill(std::stoi(children), c.signo);
        Result r = child.Finish();
        EXPECT_EQ(r.exitCode, 1) << c.signo << "\n" << r.err;
        EXPECT_TRUE(Contains(r.err, dir.File("long.mp3") + c.message)) << r.err;
        EXPECT_FALSE(Contains(r.err, "short")) << c.signo << ": another input failed\n" << r.err;
        EXPECT_TRUE(Contains(r.out, "3 of 4 files converted, 1 failed\n")) << r.out;
        for (const char* name : {"short1.wav", "short2.wav", "short3.wav"}) ExpectWave(dir.File(name));
        EXPECT_FALSE(FileExists(dir.File("long.wav")));
        EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>());
    }
}

// -j N shares the CPUs out: on two CPUs, each of two workers decodes on its
// own thread, with no decoding threads beside it.
TEST_F(LongConversion, JobsShareTheCpusOut) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    if (cpus.size() < 2) GTEST_SKIP() << "needs two CPUs";
    TempDir dir;
    for (const char* name : {"one.mp3", "two.mp3"}) fs::create_symlink(LongMp3(), dir.File(name));
    Child child({"taskset", "-c", std::to_string(cpus[0]) + "," + std::to_string(cpus[1]), kCli, "-j", "2", "-q",
                 dir.File("one.mp3"), dir.File("two.mp3")},
                Stderr::kPipe);
    ASSERT_TRUE(child.ReadUntil([&](const Result&) { return TemporaryFiles(dir.path()).size() == 2; },
                                std::chrono::seconds(60)));
    // Each worker: its main thread and the one the conversion runs on.
    int most = 0;
    for (int sample = 0; sample < 20; ++sample) {
        std::string children = ReadText("/proc/" + std::to_string(child.pid()) + "/task/" +
                                        std::to_string(child.pid()) + "/children");
        std::istringstream pids(children);
        for (std::string pid; pids >> pid;) {
            std::error_code error;
            int threads = 0;
            for (const auto& task : fs::directory_iterator("/proc/" + pid + "/task", error)) {
                (void)task;
                ++threads;
            }
            most = std::max(most, threads);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child.Signal(SIGTERM);
    child.Finish();
    EXPECT_GT(most, 0);
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime runs threads of its own in every process.
    most -= 2;
#endif
    EXPECT_LE(most, 2) << "a worker decodes on more threads than its share of the CPUs";
}

// -o - streams: the header comes while the conversion runs, with the exact
// sizes of this stream (its length is known), and a stop then ends the run
// with the signal's status.
TEST_F(LongConversion, StandardOutputGetsTheHeaderWhileTheConversionRuns) {
    TempDir tmp;
    TemporaryFolder folder(tmp.path());
    Result info = RunCli({"info", "--json", LongMp3()});
    std::smatch samples;
    ASSERT_TRUE(std::regex_search(info.out, samples, std::regex("\"samples\": ([0-9]+)"))) << info.out;
    const std::uint64_t pcmBytes = std::stoull(samples[1]) * 4;  // 16-bit stereo
    Child child(OnOneCpu({kCli, "-o", "-", LongMp3()}), Stderr::kPipe);
    ASSERT_TRUE(child.ReadUntil([](const Result& r) { return r.out.size() >= 4096; }, std::chrono::seconds(30)))
        << child.SoFar().err;
    const std::string out = child.SoFar().out;
    const std::size_t data = out.find("data");
    ASSERT_NE(data, std::string::npos);
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(out[at])) | std::uint32_t(std::uint8_t(out[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(out[at + 2])) << 16 | std::uint32_t(std::uint8_t(out[at + 3])) << 24;
    };
    EXPECT_EQ(out.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(4), data + pcmBytes);  // from "WAVE" to the end of the PCM
    EXPECT_EQ(out.substr(8, 4), "WAVE");
    EXPECT_EQ(u32(data + 4), pcmBytes);
    EXPECT_FALSE(Contains(child.SoFar().err, "converted")) << "the conversion was over before the header came";
    child.Signal(SIGINT);
    Result r = child.Finish();
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_TRUE(Contains(r.err, LongMp3() + ": interrupted (standard output got an incomplete WAVE file)")) << r.err;
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// A reader that lags: the conversion waits for it, and what has been sent is
// cut out of the temporary file, so that the file stays small.
TEST_F(LongConversion, StandardOutputTakesBoundedDiskSpaceWhateverTheLength) {
    TempDir tmp;
    TemporaryFolder folder(tmp.path());
    // The pipeline's status is wc's: the command's own goes to a file.
    const std::string status = folder_->File("stream-status");
    Child child({"sh", "-c", "{ \"$0\" -o - \"$1\"; echo $? > \"$2\"; } | (sleep 2; wc -c)", kCli, LongMp3(), status},
                Stderr::kPipe);
    std::uint64_t largest = 0, allocated = 0;
    child.ReadUntil(
        [&](const Result&) {
            for (const auto& entry : fs::directory_iterator(tmp.path())) {
                struct stat info;
                if (::stat(entry.path().c_str(), &info) != 0) continue;
                largest = std::max<std::uint64_t>(largest, static_cast<std::uint64_t>(info.st_size));
                allocated = std::max<std::uint64_t>(allocated, static_cast<std::uint64_t>(info.st_blocks) * 512);
            }
            return false;
        },
        std::chrono::seconds(120));
    Result r = child.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadText(status), "0\n") << r.err;
    // An hour of 44.1 kHz stereo: 635 MB of PCM went through.
    EXPECT_GT(std::stoull(r.out), 600000000ull) << r.out << r.err;
    EXPECT_GT(largest, 0u);
    EXPECT_LT(allocated, 200ull << 20) << "the temporary file grew to " << allocated << " bytes on disk";
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST_F(LongConversion, HostExampleStopsOnRequestAndReportsTheStatus) {
    TempDir dir;
    std::string output = dir.File("long.wav");
    Result stopped = RunProgram(OnOneCpu({kHost, LongMp3(), output, "2"}));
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

// Sample frames in the "data" chunk of the WAVE file at `path`; 0 when it is none.
std::uint64_t WaveSamples(const std::string& path) {
    const auto wave = testing_support::ParseWave(ReadBytes(path));
    const auto* fmt = wave.Find("fmt ");
    const auto* data = wave.Find("data");
    if (!wave.valid || !fmt || !data) return 0;
    return data->size / testing_support::ReadLe16(fmt->body.data() + 12);
}

TEST(CliInfo, GivesTheExactLengthBesideTheLabelledEstimate) {
    TempDir dir;
    // A lone frame: the decoder gives nothing for it.
    Bytes plain = ReadBytes(DataPath("cbr128_plain.mp3"));
    WriteBytes(dir.File("one-frame.mp3"), Bytes(plain.begin(), plain.begin() + 417));
    struct Case {
        std::string file;
        std::string exact;   // the line's opening, up to "; about"
        std::string caveat;  // what follows "estimated from the first frame"
        bool convertible;
    };
    const Case cases[] = {
        {kSample, "exactly 0:00:05.000 (220500 samples at 44100 Hz)", "", true},
        {DataPath("vbr_mpeg2_mono.mp3"), "exactly 0:00:02.000 (44100 samples at 22050 Hz)",
         ", far off for this VBR file", true},
        {DataPath("damaged.mp3"),
         "no exact length: bytes between the frames are no frame, and the decoder may take or drop frames there", "",
         true},
        {DataPath("rate_change.mp3"), "no exact length: the sampling rate changes mid-stream and the decoder resamples",
         "", true},
        {dir.File("one-frame.mp3"), "no decodable MPEG audio found (one frame alone, which the decoder does not trust)",
         "", false},
    };
    std::regex line(
        "(.*?): (.*); about ([0-9:.]+) \\(([0-9]+) ms\\), ([0-9]+) kbit/s, estimated from the first frame"
        "(.*); codec engine: (can|cannot) convert");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Result r = RunCli({"info", c.file});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::smatch m;
        const std::string first = r.out.substr(0, r.out.find('\n'));
        ASSERT_TRUE(std::regex_match(first, m, line)) << first;
        EXPECT_EQ(m[1], c.file);
        EXPECT_EQ(m[2], c.exact);
        EXPECT_EQ(std::stoul(m[4]), GetLengthOfMp3File(c.file.c_str()));
        EXPECT_EQ(ParseDuration(m[3]), std::stoul(m[4]));
        EXPECT_EQ(std::stoul(m[5]), GetBitRateOfMp3File(c.file.c_str()));
        EXPECT_EQ(m[6], c.caveat);
        EXPECT_EQ(m[7] == "can", c.convertible);
    }
    // The conversion's words for the same lone frame.
    Result converted = RunCli({"-o", dir.File("one-frame.wav"), dir.File("one-frame.mp3")});
    EXPECT_EQ(converted.exitCode, 1);
    EXPECT_TRUE(Contains(converted.err, "no decodable MPEG audio found")) << converted.err;
}

// The two VBR files that the first frames alone took for constant ones: a
// steady start, then a change of bit rate far into the stream.
TEST(CliInfo, JudgesTheBitRateFromTheWholeStream) {
    TempDir dir;
    const std::string quiet = dir.File("quiet.wav"), noise = dir.File("noise.wav");
    ASSERT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", quiet, "trim", "0", "20"}).exitCode, 0);
    ASSERT_EQ(
        RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", noise, "synth", "5", "whitenoise"}).exitCode, 0);
    // 20 s of silence, then noise, in one VBR stream without a tag frame.
    const std::string joined = dir.File("joined.wav");
    ASSERT_EQ(RunProgram({"sox", quiet, noise, joined}).exitCode, 0);
    ASSERT_EQ(RunProgram({"lame", "--silent", "-V2", "-t", joined, dir.File("silence-then-noise.mp3")}).exitCode, 0);
    // A 32 kbit/s intro spliced before 320 kbit/s audio.
    ASSERT_EQ(
        RunProgram({"lame", "--silent", "-t", "-b", "32", "--resample", "44.1", quiet, dir.File("intro.mp3")}).exitCode,
        0);
    ASSERT_EQ(RunProgram({"lame", "--silent", "-t", "-b", "320", noise, dir.File("main.mp3")}).exitCode, 0);
    Bytes spliced = ReadBytes(dir.File("intro.mp3")), rest = ReadBytes(dir.File("main.mp3"));
    spliced.insert(spliced.end(), rest.begin(), rest.end());
    WriteBytes(dir.File("spliced.mp3"), spliced);

    for (const char* name : {"silence-then-noise.mp3", "spliced.mp3"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.File(name), wav = dir.File(std::string(name) + ".wav");
        Result r = RunCli({"info", "--json", file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "\"variableBitRate\": true")) << r.out;
        EXPECT_TRUE(Contains(r.out, "\"estimateFarOff\": true")) << r.out;
        ASSERT_EQ(RunCli({"-q", "-o", wav, file}).exitCode, 0);
        EXPECT_TRUE(Contains(r.out, "\"samples\": " + std::to_string(WaveSamples(wav)) + ",")) << r.out;
        EXPECT_TRUE(Contains(RunCli({"info", file}).out, "estimated from the first frame, far off for this VBR file"));
    }
}

TEST(CliInfo, JsonIsOneValidDocumentWhateverTheFileNames) {
    TempDir dir;
    // A name with a quote, a backslash, a tab, a newline and a byte that is not UTF-8.
    std::string odd = dir.File("odd \"name\" \\ \t\n\xff.mp3");
    Copy(kSample, odd);
    WriteText(dir.File("empty.mp3"), "");
    Result r = RunCli({"info", "--json", kSample, odd, dir.File("missing.mp3"), dir.File("empty.mp3"),
                       DataPath("vbr_mpeg2_mono.mp3")});
    EXPECT_EQ(r.exitCode, 1);  // two files could not be examined
    EXPECT_TRUE(Contains(r.err, "missing.mp3: No such file or directory")) << r.err;
    // Without --json the odd name is shown escaped.
    Result text = RunCli({"info", odd});
    EXPECT_EQ(text.out.rfind(dir.File("odd \"name\" \\\\ \\t\\n\\377.mp3: exactly "), 0), 0u) << text.out;
    WriteText(dir.File("info.json"), r.out);

    // Parsed by Python; it prints what the test then compares.
    const char* script = R"(
import json, os, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
assert isinstance(doc, list) and len(doc) == 5, doc
for item in doc[:2] + doc[4:]:
    assert set(item) == {"path", "estimatedDurationMs", "estimatedDuration", "estimatedBitRateKbps",
                         "estimateFarOff", "exactDurationMs", "samples", "variableBitRate",
                         "codecEngineCanConvert"}, item
    assert isinstance(item["samples"], int) and item["exactDurationMs"] > 0, item
    assert isinstance(item["estimatedDurationMs"], int) and item["estimatedDurationMs"] > 0, item
    assert isinstance(item["codecEngineCanConvert"], bool), item
assert doc[0]["estimatedDurationMs"] == doc[1]["estimatedDurationMs"]
assert doc[0]["estimatedDuration"] == doc[1]["estimatedDuration"]
assert doc[0]["variableBitRate"] is False and doc[4]["variableBitRate"] is True
assert set(doc[2]) == {"path", "error"} and set(doc[3]) == {"path", "error"}, doc[2:]
assert doc[3]["error"] == "the file is empty", doc[3]
# A name that is not UTF-8 comes back byte for byte.
print(os.fsencode(doc[1]["path"]) == os.fsencode(sys.argv[2]), json.dumps(doc[1]["path"]))
print(doc[0]["estimatedDurationMs"], doc[0]["estimatedDuration"], doc[0]["estimatedBitRateKbps"],
      doc[0]["codecEngineCanConvert"])
)";
    Result py = RunProgram({"python3", "-c", script, dir.File("info.json"), odd});
    ASSERT_EQ(py.exitCode, 0) << py.err << "\n" << r.out;
    std::string expectedName = "True \"" + dir.path() + "/odd \\\"name\\\" \\\\ \\t\\n\\udcff.mp3\"";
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
    EXPECT_TRUE(Contains(r.err, "pipe.mp3: not a regular file")) << r.err;
    EXPECT_TRUE(Contains(r.err, dir.path() + ": Is a directory")) << r.err;
}

}  // namespace
