// SPDX-License-Identifier: GPL-3.0-or-later
/* The reference for `quorvel-cli show --json`: prints the same JSON for the
 * same codeplugs, doing per file what a safe read needs: stat (refuse what
 * is not a regular file), open, fstat (regular, 262,709 bytes),
 * flock(LOCK_EX|LOCK_NB), one pread of the 4 slot bytes, close.
 *   bench_showjson (--files-from LIST | FILE...)
 * Only valid codeplugs print as quorvel-cli prints them; a failure prints a
 * plain error text. Exit status 1 when any file failed. */
#define _GNU_SOURCE
#include "filelist.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { FIRST_SLOT = 8999, CODEPLUG_SIZE = 262709 };

/* The catalogue's codes and English names, in row order. */
static const struct {
    unsigned char code;
    const char* name;
} FUNCTIONS[] = {
    {0x00, "Unassigned"},
    {0x01, "All Alert Tone On/Off"},
    {0x02, "Emergency On"},
    {0x03, "Emergency Off"},
    {0x04, "Tx Power High/Low"},
    {0x05, "Monitor"},
    {0x06, "Nuisense Delete"},
    {0x07, "One touch access 1"},
    {0x08, "One touch access 2"},
    {0x09, "One touch access 3"},
    {0x0A, "One touch access 4"},
    {0x0B, "One touch access 5"},
    {0x0C, "One touch access 6"},
    {0x0D, "Repeater/Talkaround"},
    {0x0E, "Scan On/Off"},
    {0x15, "Squelch Tight/Normal"},
    {0x16, "Privacy On/Off"},
    {0x17, "Vox On/Off"},
    {0x18, "Zone Select"},
    {0x19, "Zone Toggle"},
    {0x1A, "Battery Indicator"},
    {0x1E, "Manual Dial for Private Call"},
    {0x1F, "Lone Work On/Off"},
    {0x26, "1750 Hz tone"},
    {0x50, "Backlight On/Off"},
    {0x51, "Set Talkgroup"},
    {0x52, "Morse narrator"},
    {0x53, "Morse repeat"},
    {0x54, "Promiscuous On/Off"},
    {0x55, "Private Call LH"},
    {0x56, "Zone +"},
    {0x57, "Zone -"},
    {0x58, "Open Last Heard"},
};
enum { FUNCTION_COUNT = sizeof FUNCTIONS / sizeof FUNCTIONS[0] };

/* Slots in the order shown, with their offsets. */
static const char* const SLOT_NAMES[4] = {"top short", "bottom short", "top long", "bottom long"};
static const int SLOT_OFFSETS[4] = {8999, 9001, 9000, 9002};

static int Row(unsigned char code) {
    for (int row = 0; row < FUNCTION_COUNT; ++row) {
        if (FUNCTIONS[row].code == code)
            return row;
    }
    return -1;
}

/* Length of the valid UTF-8 sequence at s, or 0. */
static size_t Utf8Length(const unsigned char* s) {
    size_t n;
    unsigned long cp, min;
    if (s[0] < 0x80)
        return 1;
    if ((s[0] & 0xE0) == 0xC0)
        n = 2, min = 0x80, cp = s[0] & 0x1F;
    else if ((s[0] & 0xF0) == 0xE0)
        n = 3, min = 0x800, cp = s[0] & 0x0F;
    else if ((s[0] & 0xF8) == 0xF0)
        n = 4, min = 0x10000, cp = s[0] & 0x07;
    else
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((s[k] & 0xC0) != 0x80) /* also stops at the terminating NUL */
            return 0;
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

static void PutJsonString(const char* text) {
    const unsigned char* s = (const unsigned char*)text;
    putchar('"');
    while (*s) {
        if (*s == '"' || *s == '\\') {
            putchar('\\');
            putchar(*s++);
        } else if (*s < 0x20) {
            printf("\\u%04x", *s++);
        } else {
            const size_t n = Utf8Length(s);
            if (n == 0) {
                fputs("\xEF\xBF\xBD", stdout);
                ++s;
            } else {
                fwrite(s, 1, n, stdout);
                s += n;
            }
        }
    }
    putchar('"');
}

static int ReadSlots(const char* path, unsigned char bytes[4]) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == CODEPLUG_SIZE &&
                   flock(fd, LOCK_EX | LOCK_NB) == 0 && pread(fd, bytes, 4, FIRST_SLOT) == 4;
    close(fd);
    return ok ? 0 : -1;
}

static int Show(const char* path, int first) {
    unsigned char bytes[4];
    fputs(first ? "\n    {\"path\": " : ",\n    {\"path\": ", stdout);
    PutJsonString(path);
    if (ReadSlots(path, bytes) != 0) {
        fputs(", \"ok\": false, \"error\": \"cannot read\"}", stdout);
        fprintf(stderr, "bench_showjson: %s: cannot read\n", path);
        return -1;
    }
    fputs(", \"ok\": true, \"slots\": [", stdout);
    for (int i = 0; i < 4; ++i) {
        const unsigned char code = bytes[SLOT_OFFSETS[i] - FIRST_SLOT];
        const int row = Row(code);
        printf("%s      {\"slot\": \"%s\", \"offset\": %d, \"code\": %d, \"hex\": \"0x%02X\", "
               "\"known\": %s, \"row\": ",
               i == 0 ? "\n" : ",\n", SLOT_NAMES[i], SLOT_OFFSETS[i], code, code,
               row >= 0 ? "true" : "false");
        if (row >= 0) {
            printf("%d, \"name\": ", row);
            PutJsonString(FUNCTIONS[row].name);
        } else {
            fputs("null, \"name\": null", stdout);
        }
        putchar('}');
    }
    fputs("\n    ]}", stdout);
    return 0;
}

/* The next file's entry; `shown` counts the entries so far. */
static int ShowNext(const char* path, void* shown) {
    return Show(path, (*(int*)shown)++ == 0);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bench_showjson (--files-from LIST | FILE...)\n");
        return 2;
    }
    int shown = 0;
    fputs("{\n  \"files\": [", stdout);
    const int failed = ForEachFile(argc, argv, 1, ShowNext, &shown);
    if (failed == 2)
        return 2;
    fputs(shown == 0 ? "]\n}\n" : "\n  ]\n}\n", stdout);
    return fflush(stdout) == 0 && !ferror(stdout) && !failed ? 0 : 1;
}
