// Test hooks of the platform's MPEG audio decoders (the codec driver and the
// reader): the decoder's own test controls (decoder/decoder_testing.h) under
// the platform's names.
#pragma once

#include "../../../decoder/decoder_testing.h"

namespace winapi {

using mp3wave::mpeg::DecoderCall;
using mp3wave::mpeg::DecoderCallsForTesting;
using mp3wave::mpeg::ParallelDecodingCounts;
using mp3wave::mpeg::ParallelDecodingCountsForTesting;
using mp3wave::mpeg::RerunParallelSelfCheckForTesting;
using mp3wave::mpeg::SetDecoderFaultForTesting;
using mp3wave::mpeg::SetParallelDecodingForTesting;

}  // namespace winapi
