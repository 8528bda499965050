// mp3wave convert: plans the outputs, refuses what would destroy a file, then
// converts one input after another on a worker thread while the main thread
// draws the progress and turns SIGINT/SIGTERM into a stop request.
#include "commands.h"
#include "text.h"

#include "mp3wave.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

namespace mp3wave_cli {
namespace {

enum class Engine { kCodec, kMedia };

struct Options {
    Engine engine = Engine::kCodec;
    bool force = false;
    bool quiet = false;
    bool hasDir = false;
    std::string dir;
    std::vector<std::string> positionals;
};

struct Job {
    std::string input;
    std::string output;
};

// Set by the signal handler; read by the main thread.
volatile sig_atomic_t g_interrupted = 0;

extern "C" void OnStopSignal(int) {
    g_interrupted = 1;
    StopConversion();  // a single atomic store: safe in a signal handler
}

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool IsListSource(const std::string& input) { return input.size() > 1 && input[0] == '@'; }

bool PathExists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::string BaseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// NAME.EXT -> NAME.wav, in the input's folder or in DIR.
std::string DefaultOutput(const std::string& input, const Options& options) {
    std::string path = IsListSource(input) ? input.substr(1) : input;
    std::size_t slash = path.find_last_of('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && dot > nameStart) path.erase(dot);  // a leading dot is no extension
    path += ".wav";
    if (!options.hasDir) return path;
    std::string dir = options.dir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return (dir == "/" ? "" : dir) + "/" + BaseName(path);
}

// The files a source reads: the file itself, or a list file and the files it names.
std::vector<std::string> FilesRead(const std::string& input, Engine engine) {
    if (engine != Engine::kMedia || !IsListSource(input)) return {input};
    std::vector<std::string> files{input.substr(1)};
    std::ifstream list(files[0]);
    std::string line;
    while (std::getline(list, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        files.push_back(line);
    }
    return files;
}

// An identity for an output path: the file's device and inode when it
// exists, else the resolved folder and the name.
std::string OutputKey(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0)
        return "#" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr) return path;
    return std::string(resolved) + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Returns a usage error message, or an empty string.
std::string ParseOptions(const Arguments& args, Options& options) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.positionals.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--engine" || arg.rfind("--engine=", 0) == 0) {
            std::string value;
            if (arg == "--engine") {
                if (++i == args.size()) return "convert: --engine needs a value (codec or media)";
                value = args[i];
            } else {
                value = arg.substr(9);
            }
            if (value == "codec") options.engine = Engine::kCodec;
            else if (value == "media") options.engine = Engine::kMedia;
            else return "convert: unknown engine '" + value + "' (codec or media)";
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg[1] == '-') {
            return "convert: unknown option '" + arg + "'";
        } else {
            // One or more short options: -f, -q, -fq, -d DIR, -dDIR.
            for (std::size_t k = 1; k < arg.size(); ++k) {
                char flag = arg[k];
                if (flag == 'f') {
                    options.force = true;
                } else if (flag == 'q') {
                    options.quiet = true;
                } else if (flag == 'd') {
                    if (k + 1 < arg.size()) options.dir = arg.substr(k + 1);
                    else if (++i < args.size()) options.dir = args[i];
                    else return "convert: -d needs a folder";
                    options.hasDir = true;
                    break;
                } else {
                    return std::string("convert: unknown option '-") + flag + "'";
                }
            }
        }
    }
    return std::string();
}

// Returns a usage error message, or an empty string.
std::string PlanJobs(const Options& options, std::vector<Job>& jobs) {
    const auto& names = options.positionals;
    if (names.empty()) return "convert: no INPUT given";
    if (options.hasDir) {
        struct stat info;
        if (options.dir.empty() || ::stat(options.dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return "convert: -d " + options.dir + ": not an existing folder";
        for (const std::string& input : names) jobs.push_back({input, DefaultOutput(input, options)});
    } else if (names.size() == 1) {
        jobs.push_back({names[0], DefaultOutput(names[0], options)});
    } else if (names.size() == 2) {
        if (names[1].empty()) return "convert: OUTPUT is empty";
        jobs.push_back({names[0], names[1]});
    } else {
        return "convert: several inputs need -d DIR (OUTPUT is taken only with one INPUT)";
    }
    for (const Job& job : jobs) {
        if (job.input.empty()) return "convert: INPUT is empty";
        if (options.engine == Engine::kCodec && IsListSource(job.input) && !PathExists(job.input))
            return "convert: " + job.input + ": a list of files is read only by the media engine (--engine media)";
    }
    return std::string();
}

// Prints each reason not to start and returns false when there is one: an
// output that would replace a file without -f, destroy an input, or be
// written twice.
bool CheckOutputs(const std::vector<Job>& jobs, const Options& options) {
    bool ok = true;
    auto refuse = [&](const std::string& message) {
        std::fprintf(stderr, "mp3wave: %s\n", message.c_str());
        ok = false;
    };
    std::vector<std::string> keys;
    for (const Job& job : jobs) {
        struct stat info;
        bool exists = ::stat(job.output.c_str(), &info) == 0;
        bool readsOutput = false;
        for (const std::string& file : FilesRead(job.input, options.engine))
            readsOutput = readsOutput || SameFile(file, job.output);
        if (readsOutput)
            refuse(job.output + " is the input of its own conversion; choose another OUTPUT");
        else if (exists && S_ISDIR(info.st_mode))
            refuse(job.output + " is a folder");
        else if (exists && !options.force)
            refuse(job.output + " exists; use -f to replace it");
        std::string key = OutputKey(job.output);
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            refuse(job.output + " would be written by two inputs");
        keys.push_back(key);
    }
    if (!ok) std::fprintf(stderr, "mp3wave: nothing converted\n");
    return ok;
}

int TerminalWidth() {
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
    return 80;
}

// "  42% [##########              ] 0:03  song.mp3", cut to the terminal.
std::string ProgressLine(unsigned percent, double elapsed, const std::string& name) {
    const int kBarWidth = 24;
    int filled = static_cast<int>(percent) * kBarWidth / 100;
    char head[32];
    std::snprintf(head, sizeof head, "%3u%% [", percent);
    std::string line = head;
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kBarWidth - filled), ' ');
    line += "] " + FormatElapsed(elapsed) + "  " + name;
    std::size_t width = static_cast<std::size_t>(TerminalWidth() - 1);
    if (line.size() > width) line.resize(width);
    return line;
}

// Runs one conversion on a worker thread and polls its progress about ten
// times a second. Returns the converter's status.
unsigned ConvertOne(const Job& job, const Options& options, bool drawBar, double& seconds) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // The progress value is not reset when a conversion starts: until it moves
    // away from the last value of the conversion before, show 0.
    const unsigned stale = GetStatus();
    bool moved = false;
    const std::string name = BaseName(IsListSource(job.input) ? job.input.substr(1) : job.input);
    std::string lastLine;

    // Nothing below may throw until the worker is joined.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    unsigned status = 0;
    std::thread worker([&] {
        unsigned result = options.engine == Engine::kMedia
                              ? ConvertMP3FileIntoWaveUsingWMA(job.input.c_str(), job.output.c_str())
                              : ConvertMP3FileIntoWave(job.input.c_str(), job.output.c_str());
        std::lock_guard<std::mutex> lock(mutex);
        status = result;
        done = true;
        finished.notify_one();
    });

    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) {
        // Repeated while the worker runs: a converter clears the request when it
        // starts, so a signal that came just before would otherwise be lost.
        if (g_interrupted) StopConversion();
        if (!drawBar) continue;
        unsigned value = GetStatus();
        moved = moved || value != stale;
        unsigned percent = moved ? std::min(value, 100u) : 0u;
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        try {
            std::string line = ProgressLine(percent, elapsed, name);
            if (line != lastLine) {
                std::fprintf(stderr, "\r%s\033[K", line.c_str());
                std::fflush(stderr);
                lastLine = line;
            }
        } catch (...) {
            drawBar = false;  // out of memory: go on without the bar, the worker must be joined
        }
    }
    lock.unlock();
    worker.join();
    if (!lastLine.empty()) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return status;
}

}  // namespace

int RunConvert(const Arguments& args) {
    Options options;
    std::string error = ParseOptions(args, options);
    std::vector<Job> jobs;
    if (error.empty()) error = PlanJobs(options, jobs);
    if (!error.empty()) return UsageError(error);
    if (!CheckOutputs(jobs, options)) return kExitFailed;

    InstallStopHandlers();
    const bool drawBar = !options.quiet && ::isatty(STDERR_FILENO);
    std::size_t converted = 0, failed = 0;
    for (const Job& job : jobs) {
        if (g_interrupted) break;
        bool existed = PathExists(job.output);
        double seconds = 0;
        unsigned status = ConvertOne(job, options, drawBar, seconds);
        if (status == MP3WAVE_OK) {
            ++converted;
            std::printf("converted %s -> %s in %.2f s\n", job.input.c_str(), job.output.c_str(), seconds);
            std::fflush(stdout);
            continue;
        }
        ++failed;
        // A failure while opening the output can leave an empty file behind;
        // it is ours to remove when there was no file of that name before.
        if (!existed) std::remove(job.output.c_str());
        std::fprintf(stderr, "mp3wave: %s\n", StatusMessage(status, job.input, job.output).c_str());
    }
    if (jobs.size() > 1) {
        std::size_t skipped = jobs.size() - converted - failed;
        std::printf("%zu of %zu files converted", converted, jobs.size());
        if (failed != 0) std::printf(", %zu failed", failed);
        if (skipped != 0) std::printf(", %zu not started", skipped);
        std::printf("\n");
    }
    if (g_interrupted) {
        std::fprintf(stderr, "mp3wave: interrupted\n");
        return kExitInterrupted;
    }
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace mp3wave_cli
