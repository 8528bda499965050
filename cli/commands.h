// The command's sub-commands: each takes its parsed options and returns the
// exit code.
#pragma once

#include <string>
#include <vector>

namespace mp3wave_cli {

// Exit codes of every sub-command.
enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitInterrupted = 130 };

enum class Engine { kCodec, kMedia };

struct ConvertOptions {
    Engine engine = Engine::kCodec;
    bool force = false;
    bool quiet = false;
    std::string output;  // -o FILE; "-" for standard output
    bool hasOutput = false;
    std::string directory;  // -d DIR
    bool hasDirectory = false;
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
