// libmpg123 for the DLL's own codec driver: libmpg123-0.dll, loaded at first
// need from the folder of mp3wave.dll itself, never through the search path,
// so that mp3wave.dll imports no library but the system's.
#pragma once

namespace mp3wave::windows {

// Loads libmpg123-0.dll from this DLL's folder and resolves every function of
// it that the decoder calls; true when all of them are there and the library
// initialised. False, with nothing kept loaded, when the file is missing,
// cannot be loaded or lacks a function. Once loaded the library stays for the
// life of the process. Called once, before the driver is added; not thread-safe.
bool LoadLibmpg123();

}  // namespace mp3wave::windows
