// The library's own codec driver, where the platform's codec manager does not
// list the decoder itself: on Windows the DLL adds its decoder
// (windows/codec_driver.h) to the process's driver list, so that the driver
// walks meet it first. Elsewhere the platform's default list holds it already.
#pragma once

namespace mp3wave {

// Adds the library's own codec driver the first time it is called in the
// process; later calls do nothing. Where the decoder's library cannot be
// loaded the driver is not added, and the walks meet the system's drivers
// alone, as if the library had none. The caller holds the driver-list lock.
void AddOwnDriverOnce();

}  // namespace mp3wave
