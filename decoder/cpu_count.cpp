// The process's CPU affinity: sched_getaffinity on Linux, the process mask of
// GetProcessAffinityMask on Windows (the CPUs of the process's group); and
// the process's MP3WAVE_THREADS.
#include "cpu_count.h"

#if defined(_WIN32)
#include <windows.h>

#include <bitset>
#else
#include <sched.h>

#include <cstdlib>
#endif

namespace mp3wave::mpeg {

unsigned CpusAvailable() {
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    return static_cast<unsigned>(std::bitset<8 * sizeof process>(process).count());
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(CPU_COUNT(&set));
#endif
}

std::string ThreadsSetting() {
    constexpr char kName[] = "MP3WAVE_THREADS";
#if defined(_WIN32)
    char value[32];
    const DWORD length = GetEnvironmentVariableA(kName, value, sizeof value);
    // Unset, or too long to be a thread count.
    if (length == 0 || length >= sizeof value) return {};
    return std::string(value, length);
#else
    const char* value = std::getenv(kName);
    return value != nullptr ? value : "";
#endif
}

}  // namespace mp3wave::mpeg
