// The CPUs this process may run on, and the setting that lowers how many of
// them the decoder uses.
#pragma once

#include <string>

namespace mp3wave::mpeg {

// At least 1: 1 where the system cannot tell.
unsigned CpusAvailable();

// MP3WAVE_THREADS as the process's environment holds it at this moment;
// empty where it is unset. On Windows it is read from the process's own
// environment block, which SetEnvironmentVariable and every C runtime's
// _putenv change, so that a host's setting counts whatever runtime it uses
// (getenv sees only this runtime's copy, taken when it started).
std::string ThreadsSetting();

}  // namespace mp3wave::mpeg
