// Walks over the installed codec drivers, in the codec manager's order, that
// pass over the one driver named ExcludedDriverName.
#pragma once

#include <cstdint>

#include "platform.h"

namespace mp3wave {

// The long name of the driver that the walks pass over, compared byte for byte.
extern const char ExcludedDriverName[];

// True when the driver's long name is ExcludedDriverName. A driver whose details
// cannot be read is not excluded.
bool IsExcludedDriver(HACMDRIVERID id);

// With `driver` given, the codec manager's own acmFormatSuggest answer.
// Otherwise asks each driver in turn and takes the first suggestion, completing
// wBitsPerSample (16), then nBlockAlign, then nAvgBytesPerSec where the driver
// left them 0: 0, or ACMERR_NOTPOSSIBLE when no driver answered.
MMRESULT SuggestPcmFormat(HACMDRIVER driver, LPWAVEFORMATEX source, LPWAVEFORMATEX destination, DWORD destinationSize,
                          DWORD flags);

// With `driver` given, the codec manager's own acmStreamOpen answer. Otherwise
// opens the stream (or, with ACM_STREAMOPENF_QUERY, only asks) with the first
// driver that accepts it: 0, or ACMERR_NOTPOSSIBLE. Each driver tried is closed
// before the next is opened. The driver that serves a real stream stays open:
// its handle goes to *servingDriver, and the caller closes it after
// acmStreamClose. Callers that open real streams pass servingDriver.
MMRESULT OpenConversionStream(LPHACMSTREAM stream, HACMDRIVER driver, LPWAVEFORMATEX source, LPWAVEFORMATEX destination,
                              LPWAVEFILTER filter, DWORD_PTR callback, DWORD_PTR instance, DWORD flags,
                              HACMDRIVER* servingDriver = nullptr);

// 1 when a driver other than the excluded one, with support flags that count
// (codec, converter, filter, async or disabled), offers WAVE_FORMAT_MPEGLAYER3.
std::int32_t IsMP3CodecFound();

}  // namespace mp3wave
