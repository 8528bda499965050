/*
 * batch_convert.c: many conversions with the codec engine in one process, for
 * the comparisons of scripts/windows-test.sh between the Linux build and the
 * DLL under Wine. The same source builds for both.
 *
 *   mp3wave_batch_convert LIST
 *
 * LIST holds one conversion a line, SOURCE and OUTPUT separated by a tab, in
 * the platform's own form of path. Prints "codec found N" (IsMP3CodecFound)
 * first, then "status N" for each line in order. Exits 0 once every line was
 * tried, 2 when LIST cannot be read or a line has no tab.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mp3wave.h"

int main(int argc, char** argv) {
    char line[4096];
    FILE* list;
    if (argc != 2) {
        fprintf(stderr, "usage: mp3wave_batch_convert LIST\n");
        return 2;
    }
    list = fopen(argv[1], "rb");
    if (list == NULL) {
        fprintf(stderr, "mp3wave_batch_convert: cannot open %s\n", argv[1]);
        return 2;
    }
    printf("codec found %d\n", (int)IsMP3CodecFound());
    while (fgets(line, sizeof line, list) != NULL) {
        char* tab = strchr(line, '\t');
        size_t length = strcspn(line, "\r\n");
        line[length] = '\0';
        if (length == 0) continue;
        if (tab == NULL) {
            fprintf(stderr, "mp3wave_batch_convert: no tab in \"%s\"\n", line);
            fclose(list);
            return 2;
        }
        *tab = '\0';
        printf("status %u\n", (unsigned)ConvertMP3FileIntoWave(line, tab + 1));
        fflush(stdout);
    }
    fclose(list);
    return 0;
}
