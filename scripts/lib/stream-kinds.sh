# MPEG audio streams of every kind, as tests/decoder/parallel_decode_test.cpp
# makes them (its EveryKindAtThisRate): sourced, not run.

# kinds_at RATE DIR: into DIR, the twelve kinds at RATE made with lame from
# about 350,000 samples of noise and a tone made by sox: mono, stereo and
# joint stereo; CBR (128 kbit/s at the MPEG-1 rates, 32 below) and VBR (-V 5);
# with the Info frame and without (-t). Named RATE-MODE-cbr|vbr-info|bare.mp3.
kinds_at() {
  local rate=$1 dir=$2 wave mode rates cbr info
  wave="$dir/source-$rate.wav"
  sox -n -r "$rate" -c 2 "$wave" synth "$(awk -v r="$rate" 'BEGIN { printf "%.6f", 350000 / r }')" \
    pinknoise sine 440 vol 0.4 2>/dev/null
  cbr=$( ((rate >= 32000)) && echo "-b 128 --cbr" || echo "-b 32 --cbr")
  for mode in m s j; do
    for rates in cbr vbr; do
      for info in info bare; do
        # shellcheck disable=SC2086  # the rate options are words of their own
        lame --quiet --resample "$(awk -v r="$rate" 'BEGIN { printf "%.6f", r / 1000 }')" -m "$mode" \
          $([ "$rates" = cbr ] && echo "$cbr" || echo "-V 5") $([ "$info" = bare ] && echo "-t") \
          "$wave" "$dir/$rate-$mode-$rates-$info.mp3"
      done
    done
  done
  rm -f "$wave"
}

# stream_kinds DIR JOBS: every kind at every MPEG rate (9 rates, 108
# streams) into DIR, up to JOBS rates at a time (about 6 s of CPU).
stream_kinds() {
  mkdir -p "$1"
  export -f kinds_at
  printf '%s\n' 8000 11025 12000 16000 22050 24000 32000 44100 48000 |
    xargs -P "$2" -I{} bash -c 'kinds_at "$1" "$2"' _ {} "$1"
}
