# The mpg123 command's decode of a file with the library's synthesis: sourced,
# not run.

# mpg123_pcm MP3: the file's PCM (16-bit little-endian, gapless) on standard
# output. The command is told the synthesis the library decodes with ("x86-64"
# where supported, else "SSE"); left to itself it takes the fastest the CPU
# has, and AVX rounds a few samples differently.
mpg123_pcm() {
  local supported cpu=() name
  supported=" $(mpg123 --test-cpu 2>/dev/null | sed -n 's/^Supported decoders://p') "
  for name in x86-64 SSE; do
    if [[ $supported == *" $name "* ]]; then
      cpu=(--cpu "$name")
      break
    fi
  done
  mpg123 -q "${cpu[@]}" -s "$1"
}
