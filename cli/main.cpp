// mp3wave: a first command over the library (estimates and conversion).
#include "mp3wave.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "info") == 0) {
        for (int i = 2; i < argc; ++i)
            std::printf("%s: %u ms, %u kbit/s\n", argv[i], GetLengthOfMp3File(argv[i]), GetBitRateOfMp3File(argv[i]));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "convert") == 0) {
        int i = 2;
        if (i < argc && std::strcmp(argv[i], "-f") == 0) ++i;
        if (i >= argc) return 2;
        std::string input = argv[i];
        std::string output = i + 1 < argc ? argv[i + 1] : input.substr(0, input.rfind('.')) + ".wav";
        unsigned status = ConvertMP3FileIntoWave(input.c_str(), output.c_str());
        std::fprintf(stderr, "%s -> %s: status %u\n", input.c_str(), output.c_str(), status);
        return status == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: mp3wave info FILE... | mp3wave convert [-f] INPUT [OUTPUT]\n");
    return 2;
}
