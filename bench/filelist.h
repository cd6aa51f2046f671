// SPDX-License-Identifier: GPL-3.0-or-later
/* The files a reference program works on: the lines of LIST after
 * "--files-from LIST", or the arguments themselves. */
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

/* Calls `each` for every file named from argv[first] on. Returns 2 when the
 * list cannot be read, 1 when a call failed (returned non-zero), else 0. */
static int ForEachFile(int argc, char** argv, int first, int (*each)(const char* path, void* ctx),
                       void* ctx) {
    int failed = 0;
    if (argc == first + 2 && strcmp(argv[first], "--files-from") == 0) {
        /* One line at a time: memory stays flat however long the list. */
        FILE* list = fopen(argv[first + 1], "r");
        if (!list) {
            perror(argv[first + 1]);
            return 2;
        }
        char* line = NULL;
        size_t size = 0;
        ssize_t n;
        while ((n = getline(&line, &size, list)) > 0) {
            if (line[n - 1] == '\n')
                line[n - 1] = '\0';
            failed |= each(line, ctx) != 0;
        }
        free(line);
        fclose(list);
    } else {
        for (int f = first; f < argc; ++f)
            failed |= each(argv[f], ctx) != 0;
    }
    return failed;
}
