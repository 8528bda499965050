// The media information query.
#include "wm/media_info.h"

#include <cstring>

#include "common/heap_block.h"
#include "wm/media_reader.h"

namespace mp3wave {
namespace {

constexpr int kTextField = 1024;
// The bytes of a codec text field behind its zero byte: '0', not zeros
// (docs/compatibility.md).
constexpr char kCodecTextFill = '0';

// The text as ANSI in field: its bytes, a zero byte, and kCodecTextFill in
// every byte after it. At most one byte per character: a character that needs
// more fails.
bool StoreCodecText(const WCHAR* text, char (&field)[kTextField]) {
    std::memset(field, kCodecTextFill, sizeof field);
    int length = lstrlenW(text);
    if (length > kTextField - 1) length = kTextField - 1;
    if (WideCharToMultiByte(CP_ACP, 0, text, length, field, length, nullptr, nullptr) == 0) return false;
    field[length] = '\0';
    return true;
}

}  // namespace

LONG GetMediaInfo(MediaInfo* info) { return GetMediaInfo(info, info->sourcePath); }

LONG GetMediaInfo(MediaInfo* info, const FilePath& source) {
    MediaReader reader;
    if (reader.OpenMedia(source, 0, 0) != MediaReader::kSuccess) return kMediaInfoFailure;

    HeapBlock<BYTE> value;
    if (FAILED(reader.ReadAttribute(PLATFORM_WIDE("Bitrate"), &value))) return kMediaInfoFailure;
    info->bitrate = 0;
    if (value) std::memcpy(&info->bitrate, value.get(), sizeof info->bitrate);

    if (FAILED(reader.ReadAttribute(PLATFORM_WIDE("Duration"), &value))) return kMediaInfoFailure;
    info->durationMs = 0;
    if (value) {
        QWORD units = 0;
        std::memcpy(&units, value.get(), sizeof units);
        info->durationMs = units / 10000;
    }
    value.reset();

    HeapBlock<WCHAR> name;
    HeapBlock<WCHAR> description;
    if (FAILED(reader.ReadCodecNames(&name, &description))) return kMediaInfoFailure;
    if (!StoreCodecText(name.get(), info->codecName)) return kMediaInfoFailure;
    if (!StoreCodecText(description.get(), info->codecDescription)) return kMediaInfoFailure;
    name.reset();
    description.reset();
    reader.CloseMedia();
    return kMediaInfoSuccess;
}

}  // namespace mp3wave
