// The DLL's own MPEG audio codec driver: a driver procedure over the decoder's
// codec stream (decoder/codec_stream.h), added to the process's codec manager
// as a local function driver. It answers as the platform's MPEG audio decoder
// driver does elsewhere: the same details, the same two format tags, the same
// suggestions and the same stream contract.
#pragma once

#include <windows.h>

namespace mp3wave::windows {

// The driver procedure the codec manager calls: the DRV_* messages and the
// codec manager's ACMDM_* ones. Streams are synchronous; calls on different
// streams may come from different threads at once.
LRESULT CALLBACK CodecDriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM lParam1, LPARAM lParam2);

}  // namespace mp3wave::windows
