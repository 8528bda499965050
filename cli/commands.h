// The command's sub-commands; each takes the arguments after its name and
// returns the exit code.
#pragma once

#include <string>
#include <vector>

namespace mp3wave_cli {

using Arguments = std::vector<std::string>;

// Exit codes of every sub-command.
enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitInterrupted = 130 };

int RunConvert(const Arguments& args);
int RunInfo(const Arguments& args);
int RunCodecs(const Arguments& args);

// Prints "mp3wave: MESSAGE" and a hint to --help on standard error; returns kExitUsage.
int UsageError(const std::string& message);

}  // namespace mp3wave_cli
