// mp3wave: converts MP3 files into PCM WAVE files, estimates their playing
// time and bit rate, and tells whether a decoder is installed. A host of the
// library that uses only the functions of mp3wave.h.
#include "commands.h"
#include "text.h"

#include "mp3wave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace mp3wave_cli {
namespace {

const char kUsage[] =
    "usage: mp3wave convert [--engine codec|media] [-f] [-q] [-d DIR] INPUT... [OUTPUT]\n"
    "       mp3wave info [--json] FILE...\n"
    "       mp3wave codecs\n"
    "       mp3wave --help | --version\n"
    "\n"
    "convert  converts each INPUT into a PCM WAVE file. The output is OUTPUT (only\n"
    "         with one INPUT and no -d), DIR/NAME.wav with -d, or else INPUT with its\n"
    "         extension replaced by .wav. Several inputs need -d and are converted\n"
    "         one after another, with a summary at the end.\n"
    "  --engine codec  decode through the codec manager (the default)\n"
    "  --engine media  decode through the media runtime; INPUT may then be @LIST, a\n"
    "                  text file naming one file per line, read as one stream\n"
    "  -f              replace an existing output file (otherwise the command\n"
    "                  refuses before converting anything)\n"
    "  -q              no progress bar, only the final line of each file\n"
    "  -d DIR          write the outputs into the existing folder DIR\n"
    "info     estimated playing time and bit rate of each FILE, from its first\n"
    "         frame header, and whether the codec engine can convert it\n"
    "  --json          one JSON document for scripts\n"
    "codecs   whether an MPEG Layer-3 decoder is installed\n"
    "\n"
    "Exit status: 0 success; 1 a conversion failed, was refused, or a file could\n"
    "not be examined (codecs: no decoder); 2 usage error; 130 interrupted by\n"
    "SIGINT or SIGTERM (the output of the interrupted conversion is removed).\n";

struct Examined {
    std::string error;  // empty when the estimates were read
    std::uint32_t durationMs = 0;
    std::uint32_t bitRateKbps = 0;
    bool convertible = false;
};

Examined Examine(const std::string& path) {
    Examined result;
    // O_NONBLOCK: a named pipe opens at once instead of waiting for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.error = std::strerror(errno);
        return result;
    }
    struct stat info;
    const bool known = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (known && S_ISDIR(info.st_mode)) {
        result.error = "is a directory";
        return result;
    }
    if (known && !S_ISREG(info.st_mode)) {
        result.error = "is not a regular file";
        return result;
    }
    result.durationMs = GetLengthOfMp3File(path.c_str());
    result.bitRateKbps = GetBitRateOfMp3File(path.c_str());
    result.convertible = IsConversionPossible(path.c_str()) != 0;
    if (result.durationMs == 0 && result.bitRateKbps == 0) result.error = "no MPEG audio frame header found";
    return result;
}

}  // namespace

int UsageError(const std::string& message) {
    std::fprintf(stderr, "mp3wave: %s\nTry 'mp3wave --help' for more information.\n", message.c_str());
    return kExitUsage;
}

int RunInfo(const Arguments& args) {
    bool json = false;
    bool options = true;
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--json") {
            json = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            return UsageError("info: unknown option '" + arg + "'");
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) return UsageError("info: no FILE given");

    int exitCode = kExitOk;
    std::string document = "[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        Examined result = Examine(path);
        if (!result.error.empty()) {
            exitCode = kExitFailed;
            std::fprintf(stderr, "mp3wave: %s: %s\n", path.c_str(), result.error.c_str());
        }
        if (json) {
            document += i == 0 ? "\n  {" : ",\n  {";
            document += "\"path\": " + JsonString(path);
            if (!result.error.empty()) {
                document += ", \"error\": " + JsonString(result.error);
            } else {
                document += ", \"durationMs\": " + std::to_string(result.durationMs);
                document += ", \"duration\": " + JsonString(FormatDuration(result.durationMs));
                document += ", \"bitRateKbps\": " + std::to_string(result.bitRateKbps);
                document += ", \"codecEngineCanConvert\": ";
                document += result.convertible ? "true" : "false";
            }
            document += "}";
        } else if (result.error.empty()) {
            std::printf("%s: %s (%u ms), %u kbit/s, codec engine: %s\n", path.c_str(),
                        FormatDuration(result.durationMs).c_str(), result.durationMs, result.bitRateKbps,
                        result.convertible ? "can convert" : "cannot convert");
        }
    }
    if (json) std::printf("%s\n]\n", document.c_str());
    return exitCode;
}

int RunCodecs(const Arguments& args) {
    if (!args.empty()) return UsageError("codecs takes no arguments");
    bool found = IsMP3CodecFound() != 0;
    std::printf("MPEG Layer-3 decoder: %s\n", found ? "installed" : "not installed");
    return found ? kExitOk : kExitFailed;
}

}  // namespace mp3wave_cli

namespace {

int Main(int argc, char** argv) {
    using namespace mp3wave_cli;
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    std::string command = argv[1];
    Arguments args(argv + 2, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") command = "--help";
    }
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "-V" || command == "--version") {
        std::printf("mp3wave %s\n", MP3WAVE_VERSION);
        return kExitOk;
    }
    if (command == "convert") return RunConvert(args);
    if (command == "info") return RunInfo(args);
    if (command == "codecs") return RunCodecs(args);
    return UsageError("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mp3wave: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "mp3wave: unexpected failure\n");
    }
    return mp3wave_cli::kExitFailed;
}
