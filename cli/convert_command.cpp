// mp3wave convert: plans the outputs, refuses what would destroy a file, then
// converts one input after another on a worker thread, each into a temporary
// file that takes the output's name only once complete, while the main
// thread draws the progress and turns SIGINT, SIGTERM and SIGHUP into a stop.
#include "commands.h"
#include "files.h"
#include "stream_facts.h"
#include "text.h"

#include "mp3wave.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace mp3wave_cli {
namespace {

struct Job {
    std::string input;
    std::string output;  // "-" for standard output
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
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaction(signo, &action, nullptr);
    // A closed pipe on standard output is reported by write(), and the
    // temporary file is removed before the command ends.
    signal(SIGPIPE, SIG_IGN);
}

bool IsListSource(const std::string& input) { return input.size() > 1 && input[0] == '@'; }

bool IsStandardOutput(const std::string& output) { return output == "-"; }

std::string BaseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name under which messages show an output.
std::string OutputName(const std::string& output) {
    return IsStandardOutput(output) ? std::string("standard output") : output;
}

// NAME.EXT -> NAME.wav, in the input's folder or in DIR.
std::string DefaultOutput(const std::string& input, const ConvertOptions& options) {
    std::string path = IsListSource(input) ? input.substr(1) : input;
    std::size_t slash = path.find_last_of('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && dot > nameStart) path.erase(dot);  // a leading dot is no extension
    path += ".wav";
    if (!options.hasDirectory) return path;
    std::string dir = options.directory;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return (dir == "/" ? "" : dir) + "/" + BaseName(path);
}

void PrintError(const std::string& message) { std::fprintf(stderr, "mp3wave: %s\n", message.c_str()); }

// Returns a usage error message, or an empty string.
std::string CheckCommandLine(const ConvertOptions& options) {
    for (const std::string& input : options.inputs) {
        if (input.empty()) return "INPUT is empty";
        if (input == "-") return "-: an input cannot be read from standard input; name an MP3 file";
        if (options.engine == Engine::kCodec && IsListSource(input) && ::access(input.c_str(), F_OK) != 0)
            return input + ": a list of files is read only by the media engine (--engine media)";
    }
    if (options.hasOutput && options.output.empty()) return "-o: the output name is empty";
    if (options.hasOutput && options.inputs.size() > 1)
        return "-o names the output of one INPUT; use -d DIR for several";
    return std::string();
}

// Prints each reason not to start and returns false when there is one: an
// output that is not a regular file, is read by a conversion, would replace
// a file without -f, or would be written twice.
bool CheckOutputs(const std::vector<Job>& jobs, const ConvertOptions& options) {
    bool ok = true;
    auto refuse = [&](const std::string& message) {
        PrintError(message);
        ok = false;
    };
    std::vector<std::string> read;
    for (const Job& job : jobs)
        for (std::string& file : FilesRead(job.input, options.engine == Engine::kMedia)) read.push_back(file);
    std::vector<std::string> keys;
    for (const Job& job : jobs) {
        if (IsStandardOutput(job.output)) {
            if (::isatty(STDOUT_FILENO)) refuse("-: standard output is a terminal; send it to a file or a program");
            continue;
        }
        struct stat link, info;
        const bool exists = ::lstat(job.output.c_str(), &link) == 0;
        const bool resolves = ::stat(job.output.c_str(), &info) == 0;
        const bool isInput = std::any_of(read.begin(), read.end(),
                                         [&](const std::string& file) { return SameFile(file, job.output); });
        if (isInput)
            refuse(job.output + ": is an input of this command; choose another output");
        else if (resolves && S_ISDIR(info.st_mode))
            refuse(job.output + ": is a folder");
        else if (resolves && !S_ISREG(info.st_mode))
            refuse(job.output + ": is not a regular file (a device, a FIFO or a socket) and is never replaced");
        else if (exists && !options.force)
            refuse(job.output + ": exists; use -f to replace it");
        std::string key = OutputKey(job.output);
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            refuse(job.output + ": would be written by two inputs");
        keys.push_back(key);
    }
    return ok;
}

int TerminalWidth() {
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
    return 80;
}

// " 42% [##########              ] 2/5  0:03, 0:04 left  song.mp3", cut to
// the terminal; "k/N" only when there are several inputs.
std::string ProgressLine(unsigned percent, double elapsed, std::size_t index, std::size_t count,
                         const std::string& name) {
    const int kBarWidth = 24;
    int filled = static_cast<int>(percent) * kBarWidth / 100;
    char head[32];
    std::snprintf(head, sizeof head, "%3u%% [", percent);
    std::string line = head;
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kBarWidth - filled), ' ');
    line += "] ";
    if (count > 1) line += std::to_string(index + 1) + "/" + std::to_string(count) + "  ";
    // The time left, from the pace so far, once there is a pace to go by.
    std::string left = percent > 0 && elapsed >= 0.5 ? FormatElapsed(elapsed * (100 - percent) / percent) : "-:--";
    line += FormatElapsed(elapsed) + ", " + left + " left  " + name;
    std::size_t width = static_cast<std::size_t>(TerminalWidth() - 1);
    if (line.size() > width) line.resize(width);
    return line;
}

// Runs one conversion on a worker thread and polls its progress about ten
// times a second. Returns the converter's status.
unsigned ConvertOne(const std::string& input, const std::string& output, Engine engine, bool drawBar, std::size_t index,
                    std::size_t count, double& seconds) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // The progress value is not reset when a conversion starts: until it moves
    // away from the last value of the conversion before, show 0.
    const unsigned stale = GetStatus();
    bool moved = false;
    const std::string name = BaseName(IsListSource(input) ? input.substr(1) : input);
    std::string lastLine;

    // Nothing below may throw until the worker is joined.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    unsigned status = 0;
    std::thread worker([&] {
        unsigned result = engine == Engine::kMedia ? ConvertMP3FileIntoWaveUsingWMA(input.c_str(), output.c_str())
                                                   : ConvertMP3FileIntoWave(input.c_str(), output.c_str());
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
            std::string line = ProgressLine(percent, elapsed, index, count, name);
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

// Why the input's source cannot be read, one message per fault; empty when it can.
std::vector<std::string> SourceProblems(const std::string& input, Engine engine) {
    if (engine == Engine::kMedia && IsListSource(input)) return ListProblems(input.substr(1));
    std::string problem = InputProblem(input);
    if (problem.empty()) return {};
    return {input + ": " + problem};
}

// The message for a failed conversion. A write failure is explained by the
// 4 GiB limit of the format when the input's estimated length passes it.
std::string FailureMessage(unsigned status, const Job& job, Engine engine) {
    if (status == MP3WAVE_E_PCM_WRITE && !(engine == Engine::kMedia && IsListSource(job.input))) {
        StreamFacts facts = ReadStreamFacts(job.input);
        std::string reason = facts.found ? TooLongReason(GetLengthOfMp3File(job.input.c_str()), facts.sampleRate,
                                                         facts.channels)
                                         : std::string();
        if (!reason.empty()) return job.input + ": " + reason;
    }
    return StatusMessage(status, job.input, OutputName(job.output));
}

enum class Outcome { kConverted, kFailed, kInterrupted };

// Converts one input into a temporary file beside its output (in the
// temporary folder for standard output), then gives it the output's name.
Outcome RunJob(const Job& job, const ConvertOptions& options, bool drawBar, std::size_t index, std::size_t count) {
    std::vector<std::string> problems = SourceProblems(job.input, options.engine);
    for (const std::string& problem : problems) PrintError(problem);
    if (!problems.empty()) return Outcome::kFailed;

    TempOutput temp;
    const bool toStandardOutput = IsStandardOutput(job.output);
    const char* tmpdir = std::getenv("TMPDIR");
    std::string folder = toStandardOutput ? (tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp")
                                          : FolderOf(job.output);
    if (int error = temp.Create(folder, toStandardOutput ? "mp3wave" : BaseName(job.output))) {
        PrintError(OutputName(job.output) + ": " + std::strerror(error));
        return Outcome::kFailed;
    }

    double seconds = 0;
    unsigned status = ConvertOne(job.input, temp.path(), options.engine, drawBar, index, count, seconds);
    if (status == MP3WAVE_E_STOPPED || (status != MP3WAVE_OK && g_interrupted)) {
        PrintError(job.input + ": interrupted; nothing written");
        return Outcome::kInterrupted;
    }
    if (status != MP3WAVE_OK) {
        PrintError(FailureMessage(status, job, options.engine));
        return Outcome::kFailed;
    }
    int error = toStandardOutput ? temp.CopyToStandardOutput(&g_interrupted) : temp.Publish(job.output, options.force);
    if (error == EINTR) {
        PrintError(job.input + ": interrupted while writing standard output");
        return Outcome::kInterrupted;
    }
    if (error == EEXIST) {
        PrintError(job.output + ": exists; use -f to replace it");
        return Outcome::kFailed;
    }
    if (error != 0) {
        PrintError(OutputName(job.output) + ": " + std::strerror(error));
        return Outcome::kFailed;
    }
    // With the WAVE file on standard output, the report goes to standard error.
    std::FILE* report = toStandardOutput ? stderr : stdout;
    std::fprintf(report, "converted %s -> %s in %.2f s\n", job.input.c_str(), OutputName(job.output).c_str(), seconds);
    std::fflush(report);
    return Outcome::kConverted;
}

}  // namespace

int RunConvert(const ConvertOptions& options) {
    std::string error = CheckCommandLine(options);
    if (!error.empty()) return UsageError("convert", error);
    RememberUmask();

    if (options.hasDirectory) {
        struct stat info;
        std::string problem;
        if (::stat(options.directory.c_str(), &info) != 0)
            problem = std::strerror(errno);
        else if (!S_ISDIR(info.st_mode))
            problem = std::strerror(ENOTDIR);
        if (options.directory.empty()) problem = "the folder name is empty";
        if (!problem.empty()) {
            PrintError(options.directory + ": " + problem);
            PrintError("nothing converted");
            return kExitFailed;
        }
    }
    std::vector<Job> jobs;
    for (const std::string& input : options.inputs)
        jobs.push_back({input, options.hasOutput ? options.output : DefaultOutput(input, options)});
    if (!CheckOutputs(jobs, options)) {
        PrintError("nothing converted");
        return kExitFailed;
    }

    InstallStopHandlers();
    const bool drawBar = !options.quiet && ::isatty(STDERR_FILENO);
    std::size_t converted = 0, failed = 0, interrupted = 0;
    for (std::size_t i = 0; i < jobs.size() && !g_interrupted; ++i) {
        switch (RunJob(jobs[i], options, drawBar, i, jobs.size())) {
            case Outcome::kConverted: ++converted; break;
            case Outcome::kFailed: ++failed; break;
            case Outcome::kInterrupted: ++interrupted; break;
        }
    }
    if (jobs.size() > 1) {
        std::size_t notStarted = jobs.size() - converted - failed - interrupted;
        std::printf("%zu of %zu files converted", converted, jobs.size());
        if (failed != 0) std::printf(", %zu failed", failed);
        if (interrupted != 0) std::printf(", %zu interrupted", interrupted);
        if (notStarted != 0) std::printf(", %zu not started", notStarted);
        std::printf("\n");
    }
    if (g_interrupted) return kExitInterrupted;
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace mp3wave_cli
