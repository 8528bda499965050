/* Links against the installed library and calls it through its header. */
#include <mp3wave.h>

#include <stdio.h>

int main(void) {
    if (GetStatus() != 0) return 1;
    if (ConvertMP3FileIntoWave("", "out.wav") != MP3WAVE_E_SOURCE) return 1;
    if (GetLengthOfMp3File("/nonexistent.mp3") != 0) return 1;
    printf("consumer: decoder %s\n", IsMP3CodecFound() ? "installed" : "not installed");
    return 0;
}
