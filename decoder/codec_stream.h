// The MPEG audio codec's stream, apart from any codec manager: MPEG-1, MPEG-2
// and MPEG-2.5 audio, Layers I, II and III, decoded to 16-bit PCM at one fixed
// output format for the life of a stream, on one thread or several. A codec
// driver maps its calls onto these and its answers onto its own status codes.
#pragma once

#include <cstdint>
#include <memory>

namespace mp3wave::mpeg {

// The two format tags the codec knows.
constexpr std::uint16_t kFormatPcm = 0x0001;
constexpr std::uint16_t kFormatMpegLayer3 = 0x0055;

// The fields of a wave format record that the codec reads.
struct AudioFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint32_t averageBytesPerSecond = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
};

// One of the nine MPEG sample rates (8 kHz to 48 kHz).
bool IsMpegRate(std::uint32_t rate);
// MPEG Layer-3 tagged, one or two channels, an MPEG rate: a source the codec
// opens a stream for.
bool IsMpegSource(const AudioFormat& source);
// 16-bit PCM, one or two channels, an MPEG rate, block alignment and byte rate
// to match: the output a stream can be opened for.
bool IsPcmOutput(const AudioFormat& format);

// What a caller fixes of the PCM format it would have for a source; a field
// left unset follows the source.
struct PcmRequest {
    bool formatTag = false;  // destination.formatTag must be kFormatPcm
    bool channels = false;
    bool samplesPerSecond = false;
    bool bitsPerSample = false;
};
// The PCM format the codec gives for `source`, with the fields `request`
// fixes taken from `destination`. False, with `destination` as it was, where
// the source is none the codec reads or a fixed field cannot be had.
bool SuggestPcmOutput(const AudioFormat& source, const PcmRequest& request, AudioFormat* destination);

// One conversion call over a source block and a destination block.
//
// The contract between a stream and its caller:
// - A call that gives no PCM and is not an end call reports its bytes as
//   unused; the stream holds them already. Unused bytes come back at the
//   front of the next call and are not taken twice.
// - A call that gave no PCM may be repeated over the same block as an end
//   call, also right after an end call that gave nothing; it is served from
//   the bytes the stream holds and does not end the stream.
// - Any other end call ends the stream: the stream gives what PCM it holds. A
//   stream that holds more than fits leaves one byte unused, so that the
//   caller calls once more.
// The stream sets the two used counts; `done` stays true, every call the
// codec answers Ok being complete.
struct Conversion {
    const std::uint8_t* source = nullptr;
    std::uint32_t sourceLength = 0;
    std::uint8_t* destination = nullptr;
    std::uint32_t destinationLength = 0;
    bool start = false;  // the caller's first call; the stream needs no such mark
    bool end = false;    // an end call: the last block, or a repeat as above
    std::uint32_t sourceUsed = 0;
    std::uint32_t destinationUsed = 0;
    bool done = true;
};

enum class CodecStatus {
    Ok,
    OutOfMemory,
    // The stream cannot go on giving the bytes one decoder gives (a tail
    // decoded apart could not be shown to resample as the one decoder).
    Failed,
    // The format or the size asked for is none the codec can give.
    NotPossible,
};

// Which way a size query goes.
enum class SizeQuery {
    Source,       // the destination bytes that `bytes` source bytes can need
    Destination,  // the source bytes that can fill `bytes` destination bytes
};

// Nothing here throws: an exception inside (memory that ran out) is answered
// as OutOfMemory.
class CodecStream {
public:
    // A stream that gives PCM at `rate` (an MPEG rate) and `channels` (1 or 2),
    // whatever the rate and channels of its source: frames that differ are
    // resampled or mixed. OutOfMemory or NotPossible leave *stream empty.
    static CodecStatus Open(std::uint32_t rate, std::uint16_t channels, std::unique_ptr<CodecStream>* stream);
    ~CodecStream();
    CodecStream(const CodecStream&) = delete;
    CodecStream& operator=(const CodecStream&) = delete;

    // Ok with the size in *result, or NotPossible where it is 0 or does not fit
    // 32 bits.
    CodecStatus Size(std::uint32_t bytes, SizeQuery query, std::uint32_t* result) const;
    // One call; on Ok the used counts are set.
    CodecStatus Convert(Conversion& conversion);

private:
    class Decoding;
    explicit CodecStream(std::unique_ptr<Decoding> decoding);
    std::unique_ptr<Decoding> decoding_;
};

}  // namespace mp3wave::mpeg
