// The command's sub-commands: each takes its parsed options and returns the
// exit code.
#pragma once

#include <string>
#include <vector>

namespace mp3wave_cli {

// Exit codes of every sub-command; a run stopped by a signal exits with
// kExitSignalBase plus the signal's number.
enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitSignalBase = 128 };

enum class Engine { kCodec, kMedia };

struct ConvertOptions {
    Engine engine = Engine::kCodec;
    bool force = false;
    bool quiet = false;
    std::string output;  // -o FILE; "-" for standard output
    bool hasOutput = false;
    std::string directory;  // -d DIR
    bool hasDirectory = false;
    bool recursive = false;  // -r: a folder INPUT stands for the MP3 files below it
    unsigned jobs = 0;       // -j N; 0 for the CPUs the command may run on
    bool update = false;     // -u: only outputs that are missing or older than their input
    bool json = false;       // --json: a report of every input on standard output
    std::vector<std::string> inputs;
};

struct InfoOptions {
    bool json = false;
    std::vector<std::string> files;
};

int RunConvert(const ConvertOptions& options);
int RunInfo(const InfoOptions& options);
int RunCodecs();

// Prints "mp3wave: MESSAGE" and a hint to the command's help on standard
// error; returns kExitUsage.
int UsageError(const std::string& command, const std::string& message);

}  // namespace mp3wave_cli
