// The process's CPU affinity: sched_getaffinity on Linux, the process mask of
// GetProcessAffinityMask on Windows (the CPUs of the process's group).
#include "cpu_count.h"

#if defined(_WIN32)
#include <windows.h>

#include <bitset>
#else
#include <sched.h>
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

}  // namespace mp3wave::mpeg
