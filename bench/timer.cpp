// SPDX-License-Identifier: GPL-3.0-or-later
// Paired, interleaved timing of several programs doing the same job.
//
//   bench_timer [--rounds N] [--warmup N] [--pair NAME[-LESS]/REF]... [--files LIST0]
//               [--summary FILE] PLAN
//
// PLAN holds one line a program, fields separated by tabs:
//   run    NAME LABEL PROGRAM ARGS...   spawned and timed here
//   probe  NAME LABEL PROGRAM ARGS...   measures something itself and prints
//                                       "frame_ms total_ms rss_kib user_s sys_s"
//   check  NAME PROGRAM ARGS...         run (untimed) after NAME's first run;
//                                       it must succeed
// In ARGS, "@FILES@" stands for every path of LIST0 (NUL-separated), and
// "@ALT:x|y" for x on even and y on odd runs, counted over all runs, so that
// each run finds the files as the previous one left them and must change them;
// "@OWNALT:x|y" alternates over the program's own runs, for a program with
// files of its own.
//
// Every round runs each program once, the order rotated by one each round.
// Children are forked and exec'd directly, with standard output on
// /dev/null; wall time is taken around fork and wait4, user and system time
// and peak RSS come from wait4. Ratios are taken within a round (program over
// reference in the same round) for each --pair, then summarised. A pair
// NAME-LESS/REF compares NAME's time less LESS's (in the same round) with
// REF's: the cost of the work a process does beyond a shorter run of its
// own, its start-up told apart. With
// BENCH_TIMER_RAW set, every timed run is also written to standard error
// (round, place in the round, name, wall, user and system seconds).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct Sample {
    double time = 0;  // the figure compared: wall seconds, or first frame for a probe
    double total = 0; // wall seconds from start to exit
    double user = 0;
    double sys = 0;
    double rssKiB = 0;
};

struct Program {
    bool probe = false;
    std::string name;
    std::string label;
    std::vector<std::string> args;
    std::vector<std::string> check;
    std::vector<Sample> samples; // one a timed round, in round order
    long runs = 0;               // its runs so far, warm-up included
};

// The file list, mapped rather than copied: a forked child would otherwise
// start with the list in its resident set and report it as its own peak.
std::vector<const char*> g_files;

[[noreturn]] void Die(const std::string& message) {
    std::fprintf(stderr, "bench_timer: %s\n", message.c_str());
    std::exit(2);
}

void MapFileList(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        Die(std::string("cannot open ") + path);
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) {
        ::close(fd);
        return;
    }
    const void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        Die(std::string("cannot map ") + path);
    const char* text = static_cast<const char*>(map);
    if (text[size - 1] != '\0')
        Die(std::string(path) + ": the list must end with a NUL");
    for (std::size_t i = 0; i < size; i += std::strlen(text + i) + 1)
        g_files.push_back(text + i);
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos)
            return fields;
        from = tab + 1;
    }
}

std::vector<Program> ReadPlan(const char* path) {
    std::ifstream in(path);
    if (!in)
        Die(std::string("cannot read ") + path);
    std::vector<Program> programs;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = SplitTabs(line);
        if ((f[0] == "run" || f[0] == "probe") && f.size() >= 4) {
            Program p;
            p.probe = f[0] == "probe";
            p.name = f[1];
            p.label = f[2];
            p.args.assign(f.begin() + 3, f.end());
            programs.push_back(std::move(p));
        } else if (f[0] == "check" && f.size() >= 3) {
            auto it = std::find_if(programs.begin(), programs.end(),
                                   [&](const Program& p) { return p.name == f[1]; });
            if (it == programs.end())
                Die("check for an unknown program: " + f[1]);
            it->check.assign(f.begin() + 2, f.end());
        } else {
            Die("bad plan line: " + line);
        }
    }
    if (programs.empty())
        Die("the plan names no program");
    return programs;
}

// The argument vector of one run; its strings live in `args` and the list.
void BuildArgv(const std::vector<std::string>& args, long run, long ownRun,
               std::vector<char*>& argv) {
    argv.clear();
    for (const std::string& a : args) {
        const bool own = a.rfind("@OWNALT:", 0) == 0;
        if (a == "@FILES@") {
            for (const char* f : g_files)
                argv.push_back(const_cast<char*>(f));
        } else if (own || a.rfind("@ALT:", 0) == 0) {
            const std::size_t bar = a.find('|');
            if (bar == std::string::npos)
                Die("@ALT: needs x|y: " + a);
            // The two halves are kept in place; point into the string.
            char* base = const_cast<char*>(a.c_str());
            if ((own ? ownRun : run) % 2 == 0) {
                base[bar] = '\0';
                argv.push_back(base + (own ? 8 : 5));
            } else {
                argv.push_back(base + bar + 1);
            }
        } else {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
    }
    argv.push_back(nullptr);
}

double Now() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double Seconds(const struct timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// Spawns one program and waits for it. Returns false when it failed.
bool Spawn(const std::vector<std::string>& args, long run, long ownRun, bool probe, Sample& sample,
           std::string& why) {
    static std::vector<char*> argv;
    std::vector<std::string> own = args; // @ALT: is cut in place
    BuildArgv(own, run, ownRun, argv);
    int out[2] = {-1, -1};
    if (probe && ::pipe2(out, O_CLOEXEC) != 0)
        Die("pipe failed");
    const double start = Now();
    // fork, not posix_spawn: a vfork child is charged the spawner's peak
    // resident set, a forked one only the pages it copied.
    const pid_t pid = ::fork();
    if (pid < 0)
        Die("fork failed");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(probe ? out[1] : null, 1);
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "bench_timer: cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    std::string text;
    if (probe) {
        ::close(out[1]);
        char buffer[256];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0)
                text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            Die("wait4 failed");
    }
    const double wall = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                : "signal " + std::to_string(WTERMSIG(status));
        return false;
    }
    if (probe) {
        double frameMs = 0, totalMs = 0, rss = 0, user = 0, sys = 0;
        if (std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf", &frameMs, &totalMs, &rss, &user,
                        &sys) != 5) {
            why = "the probe printed no figures: " + text;
            return false;
        }
        sample = {frameMs / 1e3, totalMs / 1e3, user, sys, rss};
    } else {
        sample = {wall, wall, Seconds(usage.ru_utime), Seconds(usage.ru_stime),
                  static_cast<double>(usage.ru_maxrss)};
    }
    return true;
}

struct Spread {
    double median = 0, min = 0, max = 0;
};

Spread Summarise(std::vector<double> v) {
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.min = v.front();
    s.max = v.back();
    return s;
}

template <class F> Spread Of(const Program& p, F field) {
    std::vector<double> v;
    for (const Sample& s : p.samples)
        v.push_back(field(s));
    return Summarise(v);
}

std::string Format(const Spread& s, const char* fmt) {
    char a[32], b[32], c[32];
    std::snprintf(a, sizeof a, fmt, s.median);
    std::snprintf(b, sizeof b, fmt, s.min);
    std::snprintf(c, sizeof c, fmt, s.max);
    return std::string(a) + " [" + b + "-" + c + "]";
}

} // namespace

int main(int argc, char** argv) {
    long rounds = 15, warmup = 1;
    std::vector<std::pair<std::string, std::string>> pairs;
    const char* summaryPath = nullptr;
    const char* planPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                Die(a + " needs a value");
            return argv[++i];
        };
        if (a == "--rounds")
            rounds = std::strtol(value(), nullptr, 10);
        else if (a == "--warmup")
            warmup = std::strtol(value(), nullptr, 10);
        else if (a == "--pair") {
            const std::string pair = value();
            const std::size_t slash = pair.find('/');
            if (slash == std::string::npos)
                Die("--pair needs NAME/REF");
            pairs.emplace_back(pair.substr(0, slash), pair.substr(slash + 1));
        } else if (a == "--files")
            MapFileList(value());
        else if (a == "--summary")
            summaryPath = value();
        else if (!planPath)
            planPath = argv[i];
        else
            Die("unexpected argument " + a);
    }
    if (!planPath || rounds < 1 || warmup < 0)
        Die("usage: bench_timer [--rounds N] [--warmup N] [--pair NAME[-LESS]/REF]... "
            "[--files LIST0] [--summary FILE] PLAN");
    std::vector<Program> programs = ReadPlan(planPath);
    auto find = [&](const std::string& name) -> const Program& {
        const auto it = std::find_if(programs.begin(), programs.end(),
                                     [&](const Program& p) { return p.name == name; });
        if (it == programs.end())
            Die("no program named " + name);
        return *it;
    };
    // "NAME-LESS" in a pair: NAME's figures less LESS's.
    auto split = [](const std::string& name) {
        const std::size_t dash = name.find('-');
        return dash == std::string::npos ? std::pair<std::string, std::string>(name, {})
                                         : std::pair<std::string, std::string>(
                                               name.substr(0, dash), name.substr(dash + 1));
    };
    for (const auto& [name, ref] : pairs) {
        const auto [minuend, less] = split(name);
        find(minuend), find(ref);
        if (!less.empty())
            find(less);
    }

    const std::size_t count = programs.size();
    long run = 0;
    std::vector<bool> checked(count, false);
    for (long round = -warmup; round < rounds; ++round) {
        const std::size_t shift = static_cast<std::size_t>((round % static_cast<long>(count) +
                                                            static_cast<long>(count))) %
                                  count;
        for (std::size_t k = 0; k < count; ++k) {
            Program& p = programs[(shift + k) % count];
            Sample sample;
            std::string why;
            const long thisRun = run++;
            const long ownRun = p.runs++;
            if (!Spawn(p.args, thisRun, ownRun, p.probe, sample, why)) {
                std::fprintf(stderr, "bench_timer: %s (%s) failed: %s\n", p.name.c_str(),
                             p.args[0].c_str(), why.c_str());
                return 1;
            }
            if (round >= 0)
                p.samples.push_back(sample);
            if (round >= 0 && std::getenv("BENCH_TIMER_RAW"))
                std::fprintf(stderr, "raw\t%ld\t%zu\t%s\t%.4f\t%.4f\t%.4f\n", round, k,
                             p.name.c_str(), sample.time, sample.user, sample.sys);
            const std::size_t index = static_cast<std::size_t>(&p - programs.data());
            if (!p.check.empty() && !checked[index]) {
                checked[index] = true;
                Sample ignored;
                if (!Spawn(p.check, thisRun, ownRun, false, ignored, why)) {
                    std::fprintf(stderr, "bench_timer: %s did not do the job (check: %s)\n",
                                 p.name.c_str(), why.c_str());
                    return 1;
                }
            }
        }
    }

    const bool anyProbe =
        std::any_of(programs.begin(), programs.end(), [](const Program& p) { return p.probe; });
    const char* timeHead = anyProbe ? "first frame s" : "wall s";
    std::printf("%-56s %-28s %-9s %-9s %s\n", "program", timeHead, "user s", "sys s",
                "peak RSS KiB");
    for (const Program& p : programs) {
        std::printf("%-56s %-28s %-9.4f %-9.4f %s\n", p.label.c_str(),
                    Format(Of(p, [](const Sample& s) { return s.time; }), "%.4f").c_str(),
                    Of(p, [](const Sample& s) { return s.user; }).median,
                    Of(p, [](const Sample& s) { return s.sys; }).median,
                    Format(Of(p, [](const Sample& s) { return s.rssKiB; }), "%.0f").c_str());
    }
    if (anyProbe) {
        for (const Program& p : programs)
            std::printf("  %s: start to exit %s s\n", p.name.c_str(),
                        Format(Of(p, [](const Sample& s) { return s.total; }), "%.4f").c_str());
    }

    std::FILE* summary = summaryPath ? std::fopen(summaryPath, "w") : nullptr;
    if (summaryPath && !summary)
        Die(std::string("cannot write ") + summaryPath);
    for (const Program& p : programs) {
        if (!summary)
            break;
        const Spread t = Of(p, [](const Sample& s) { return s.time; });
        const Spread m = Of(p, [](const Sample& s) { return s.rssKiB; });
        std::fprintf(summary, "stat\t%s\ttime\t%.6f\t%.6f\t%.6f\n", p.name.c_str(), t.median, t.min,
                     t.max);
        std::fprintf(summary, "stat\t%s\trss\t%.0f\t%.0f\t%.0f\n", p.name.c_str(), m.median, m.min,
                     m.max);
        const Spread u = Of(p, [](const Sample& s) { return s.user; });
        const Spread k = Of(p, [](const Sample& s) { return s.sys; });
        std::fprintf(summary, "stat\t%s\tuser\t%.6f\t%.6f\t%.6f\n", p.name.c_str(), u.median, u.min,
                     u.max);
        std::fprintf(summary, "stat\t%s\tsys\t%.6f\t%.6f\t%.6f\n", p.name.c_str(), k.median, k.min,
                     k.max);
    }
    for (const auto& [name, refName] : pairs) {
        const auto [minuend, lessName] = split(name);
        const Program& p = find(minuend);
        const Program* less = lessName.empty() ? nullptr : &find(lessName);
        const Program& ref = find(refName);
        std::vector<double> time, rss;
        for (std::size_t r = 0; r < p.samples.size(); ++r) {
            const double t = p.samples[r].time - (less ? less->samples[r].time : 0.0);
            time.push_back(t / ref.samples[r].time);
            rss.push_back(p.samples[r].rssKiB / ref.samples[r].rssKiB);
        }
        const Spread t = Summarise(time), m = Summarise(rss);
        if (less) {
            // Peak memory does not subtract: only the time is compared.
            std::printf("  (%s - %s) / %s, paired by round: time %s x\n", p.name.c_str(),
                        less->name.c_str(), ref.name.c_str(), Format(t, "%.2f").c_str());
        } else {
            std::printf("  %s / %s, paired by round: time %s x, peak RSS %s x\n", p.name.c_str(),
                        ref.name.c_str(), Format(t, "%.2f").c_str(), Format(m, "%.2f").c_str());
        }
        if (summary) {
            std::fprintf(summary, "ratio\t%s\t%s\ttime\t%.4f\t%.4f\t%.4f\n", name.c_str(),
                         ref.name.c_str(), t.median, t.min, t.max);
            if (!less)
                std::fprintf(summary, "ratio\t%s\t%s\trss\t%.4f\t%.4f\t%.4f\n", name.c_str(),
                             ref.name.c_str(), m.median, m.min, m.max);
        }
    }
    if (summary)
        std::fclose(summary);
    return 0;
}
