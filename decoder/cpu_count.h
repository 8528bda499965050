// The CPUs this process may run on.
#pragma once

namespace mp3wave::mpeg {

// At least 1: 1 where the system cannot tell.
unsigned CpusAvailable();

}  // namespace mp3wave::mpeg
