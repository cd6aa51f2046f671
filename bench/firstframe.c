// SPDX-License-Identifier: GPL-3.0-or-later
/* Starts a program on $DISPLAY (a server without a window manager), notes
 * when it first draws into a window it has mapped, asks that window to close
 * as a window manager would (WM_DELETE_WINDOW) and waits for the exit.
 * Prints: first-frame milliseconds, total milliseconds, peak RSS in KiB,
 * user and system seconds of the program.
 *   usage: bench_firstframe PROGRAM [ARGS...]                              */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// CreateNotify events past this many are ignored, so windows created after the table fills are
// never watched for drawing or mapping.
#define MAX_WINDOWS 256

// One entry per window created under the root; a window counts as shown once it is both mapped and
// damaged, whichever comes first.
static struct {
    Window window;
    int mapped;
    int drawn;
} windows[MAX_WINDOWS];
static int windowCount;

// Replaces Xlib's default handler, which would end this process on the first error.
static int IgnoreErrors(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error; /* a window may go away before we look at it */
    return 0;
}

// Splits seconds and nanoseconds so a negative nanosecond difference is absorbed: from 1.9 s to
// 2.1 s gives 1 × 1e3 + (−800,000,000) / 1e6 = 200 ms.
static double Millis(const struct timespec* from) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - from->tv_sec) * 1e3 + (double)(now.tv_nsec - from->tv_nsec) / 1e6;
}

// Linear search; −1 for any window not in the table.
static int Find(Window w) {
    for (int i = 0; i < windowCount; ++i) {
        if (windows[i].window == w)
            return i;
    }
    return -1;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bench_firstframe PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    int damageEvent = 0, damageError = 0;
    if (!display || !XDamageQueryExtension(display, &damageEvent, &damageError)) {
        fprintf(stderr, "bench_firstframe: no X display with the DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(display);
    // CreateNotify and MapNotify then arrive for the root's children, which are the top-level
    // windows when no window manager reparents them; XSync makes the selection take effect before
    // the child can create anything.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    struct timespec start;
    // Taken before fork, so both figures include exec and the program's start-up.
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        // Exit status 127 on exec failure; the parent then waits until its 30-second timeout,
        // since no window appears.
        _exit(127);
    }

    Window shown = 0;
    double firstFrame = 0;
    while (!shown) {
        // Xlib may already hold queued events, so select runs only when none are pending; each
        // select gets a fresh 30 s, so the limit is 30 s without any event, not 30 s in all.
        if (!XPending(display)) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(ConnectionNumber(display), &fds);
            struct timeval timeout = {30, 0};
            if (select(ConnectionNumber(display) + 1, &fds, NULL, NULL, &timeout) <= 0) {
                fprintf(stderr, "bench_firstframe: no frame within 30 s\n");
                kill(pid, SIGKILL);
                return 1;
            }
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        int i;
        if (event.type == CreateNotify && windowCount < MAX_WINDOWS) {
            /* Watched from creation on, before anything can be drawn. */
            windows[windowCount].window = event.xcreatewindow.window;
            ++windowCount;
            // ReportNonEmpty sends one notify when the damage region first becomes non-empty; the
            // region is never cleared, so each window reports its first drawing once.
            XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
        } else if (event.type == MapNotify && (i = Find(event.xmap.window)) >= 0) {
            windows[i].mapped = 1;
            if (windows[i].drawn)
                shown = windows[i].window;
        } else if (event.type == damageEvent + XDamageNotify) {
            const XDamageNotifyEvent* damage = (const XDamageNotifyEvent*)&event;
            if ((i = Find(damage->drawable)) >= 0) {
                windows[i].drawn = 1;
                if (windows[i].mapped)
                    shown = windows[i].window;
            }
        }
        // The loop ends on the pass that set `shown`, so the time is taken once.
        if (shown)
            firstFrame = Millis(&start);
    }

    // Sent straight to the window with no event mask, so only the program's own client receives
    // it.
    XEvent close;
    memset(&close, 0, sizeof close);
    close.xclient.type = ClientMessage;
    close.xclient.window = shown;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, shown, False, NoEventMask, &close);
    XFlush(display);

    int status = 0;
    struct rusage usage;
    // Polls every millisecond, 10,000 times, about 10 s; wait4 also fills the child's resource
    // usage.
    for (int waited = 0;; ++waited) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (waited == 10000) { /* 10 s */
            fprintf(stderr, "bench_firstframe: the program did not close\n");
            kill(pid, SIGKILL);
            return 1;
        }
        usleep(1000);
    }
    // ru_maxrss is in KiB on Linux, matching the printed unit.
    printf("%.1f %.1f %ld %.3f %.3f\n", firstFrame, Millis(&start), usage.ru_maxrss,
           (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6,
           (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6);
    // Success only when the program exited normally with status 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
