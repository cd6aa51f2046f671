// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-cli: the editor's button operations for scripts and many files.
#include "cliargs.h"
#include "clirun.h"
#include "fileaccess.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace {

// Passes everything to standard output's own buffer and keeps the errno of
// the first write that failed, before later calls can overwrite it.
class WatchedOutput : public std::streambuf {
public:
    explicit WatchedOutput(std::streambuf* inner) : m_inner(inner) {}
    int Failure() const { return m_errno; }
    bool Failed() const { return m_failed; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return Check(m_inner->pubsync() == 0) ? traits_type::not_eof(c) : traits_type::eof();
        return Check(!traits_type::eq_int_type(m_inner->sputc(traits_type::to_char_type(c)),
                                               traits_type::eof()))
                   ? c
                   : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const std::streamsize done = m_inner->sputn(s, n);
        Check(done == n);
        return done;
    }
    int sync() override { return Check(m_inner->pubsync() == 0) ? 0 : -1; }

private:
    bool Check(bool ok) {
        if (!ok && !m_failed) {
            m_failed = true;
            m_errno = errno;
        }
        return ok;
    }
    std::streambuf* m_inner;
    bool m_failed = false;
    int m_errno = 0;
};

} // namespace

int main(int argc, char** argv) {
    // A file past `ulimit -f` is one failed file of a batch, not the end of it.
    IgnoreFileSizeSignal();
    std::ios::sync_with_stdio(false);
    WatchedOutput watched(std::cout.rdbuf());
    std::ostream out(&watched);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CliParse parse = ParseArguments(std::move(args));
    if (!parse.ok) {
        std::cerr << "quorvel-cli: " << parse.error << "\nTry 'quorvel-cli --help'.\n";
        return EXIT_USAGE;
    }
    errno = 0;
    const int status = RunCommand(parse.command, std::cin, out, std::cerr);
    out.flush();
    if (watched.Failed() || !out) {
        // A script reading a truncated answer must not take it for a whole one.
        const int cause = watched.Failure();
        std::cerr << "quorvel-cli: cannot write to standard output: "
                  << (cause ? std::strerror(cause) : "unknown error") << '\n';
        return status == EXIT_ALL_DONE ? EXIT_SOME_FAILED : status;
    }
    return status;
}
