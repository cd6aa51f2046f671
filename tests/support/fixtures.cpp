// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixtures.h"

#include "dfuse.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace fixture {

namespace {

// Names are UTF-8 on every system.
fs::path PathOf(const std::string& name) {
    // The bytes are copied unchanged into a u8string, so the path reads them as UTF-8 whatever the
    // narrow encoding of the system is.
    return fs::path(std::u8string(name.begin(), name.end()));
}

// This is the inverse of PathOf: the UTF-8 form of the path, byte for byte, in a std::string.
std::string NameOf(const fs::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

} // namespace

Bytes MakeCodeplug(const SlotCodes& codes, std::size_t size) {
    // Every byte is overwritten below, so nothing of the zero fill is left. For example, byte 0 is
    // 3 and byte 1 is 10, and byte 256 is (1792 + 3 + 1) & 0xFF = 4, because the i / 256 term
    // shifts each 256-byte block off the one before.
    Bytes data(size);
    // Position-dependent bytes that cycle through all 256 values.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>((i * 7 + 3 + i / 256) & 0xFF);
    // The header goes over the pattern, and the slot codes go over both, so a slot inside the
    // header would win; any byte at or past `size` is dropped, so a short image is a prefix of the
    // full one.
    const std::string header = dfuse::CodeplugHeader();
    for (std::size_t i = 0; i < header.size() && i < size; ++i)
        data[i] = static_cast<std::uint8_t>(header[i]);
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        const auto offset = static_cast<std::size_t>(SLOT_FACTS[i].offset.value);
        // A slot past the end of a shortened image is skipped rather than written out of range.
        if (offset < size)
            data[offset] = codes[i];
    }
    return data;
}

// A slot past the end of a short image reads as 0.
SlotCodes SlotCodesOf(const Bytes& image) {
    SlotCodes codes{};
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        const auto offset = static_cast<std::size_t>(SLOT_FACTS[i].offset.value);
        if (offset < image.size())
            codes[i] = image[offset];
    }
    return codes;
}

// This forwards a view over the same bytes, without a copy.
bool WriteFile(const std::string& path, const Bytes& data) {
    return WriteFile(path,
                     std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Any existing file is truncated, and the stream is checked only after close, so a failed flush of
// the last bytes also returns false.
bool WriteFile(const std::string& path, std::string_view data) {
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    return !out.fail();
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in)
        return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An error counts as absent rather than throwing.
bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(PathOf(path), ec);
}

// Up to 100 random names are tried, because create_directory returns false for a name that exists.
// If the temporary folder is unknown or every try fails, m_path stays empty and IsValid is false.
TemporaryDir::TemporaryDir() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec)
        return;
    std::random_device random;
    for (int tries = 0; tries < 100; ++tries) {
        const fs::path candidate = base / ("quorvel-test-" + std::to_string(random()));
        if (fs::create_directory(candidate, ec)) {
            m_path = NameOf(candidate);
            return;
        }
    }
}

// A folder that was never created is left alone.
TemporaryDir::~TemporaryDir() {
    if (m_path.empty())
        return;
    std::error_code ec;
    // A test may leave a file read-only; the folder goes all the same.
    for (const auto& entry : fs::recursive_directory_iterator(PathOf(m_path), ec))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(PathOf(m_path), ec);
}

// The text is split on commas, trimmed of spaces, and cleared of blanks and repeats, then sorted
// and rejoined, so " strace, root,,root" gives "root,strace". The loop runs while start <= size,
// so the last piece is still taken, and "" gives "".
std::string NormalNeeds(const std::string& needs) {
    std::vector<std::string> list;
    std::size_t start = 0;
    while (start <= needs.size()) {
        const std::size_t end = std::min(needs.find(',', start), needs.size());
        std::string need = needs.substr(start, end - start);
        need.erase(0, need.find_first_not_of(' '));
        need.erase(need.find_last_not_of(' ') + 1);
        if (!need.empty() && std::find(list.begin(), list.end(), need) == list.end())
            list.push_back(need);
        start = end + 1;
    }
    std::sort(list.begin(), list.end());
    std::string normal;
    for (const std::string& need : list)
        normal += (normal.empty() ? "" : ",") + need;
    return normal;
}

// An unset variable counts as empty, which selects the cases that need nothing.
std::string SelectedNeeds() {
    const char* needs = std::getenv("QUORVEL_TEST_NEEDS");
    return NormalNeeds(needs ? needs : "");
}

// The needs are checked in sorted order, and the first one missing is reported. On Windows any
// list that is not empty is reported missing at its first need.
std::string MissingNeed(const std::string& needs) {
    const std::string normal = NormalNeeds(needs);
    std::size_t start = 0;
    while (start < normal.size()) {
        const std::size_t end = std::min(normal.find(',', start), normal.size());
        const std::string need = normal.substr(start, end - start);
        start = end + 1;
#ifdef _WIN32
        return "needs " + need + ", on a POSIX system";
#else
        if (need == "root") {
            if (::geteuid() != 0)
                return "needs root (to act as other users, mount, set trusted attributes)";
        } else if (need == "strace") {
            if (!HaveProgram("strace"))
                return "needs strace, which is not installed (scripts/install-deps installs it)";
            // Installed is not enough: a container may refuse ptrace.
            if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
                return "needs strace, which cannot trace here (ptrace refused)";
        } else {
            // A name other than root and strace is reported as missing rather than ignored, so a
            // misspelt need skips the run, or fails it in CI.
            return "unknown need \"" + need + "\"";
        }
#endif
    }
    return {};
}

// A CI that is set but empty counts as unset.
int MissingNeedExitCode() {
    const char* ci = std::getenv("CI");
    return ci && *ci ? 1 : SKIP_EXIT_CODE;
}

#ifndef _WIN32
// PATH is split on ':' and each folder is tested for an executable of that name; empty entries are
// skipped rather than taken as the current folder.
bool HaveProgram(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// This is empty when the link cannot be read, because the error goes into ec.
std::string ProgramFile() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).string();
}

// The returned string comes back through a pipe. A child that crashes, exits nonzero, or fails to
// write (exit 3) yields "child failed", as does a failed pipe or fork.
std::string RunInChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        const std::string out = body();
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                ::_exit(3);
            done += static_cast<std::size_t>(n);
        }
        // No exit handlers: they belong to the parent's objects.
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    // The read ends at end of file only after the child exits and the copy of the write end in the
    // parent is closed as well.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed";
    return out;
}

// result.exited stays false when mkstemp, pipe or fork fails, or when the program dies by a
// signal. A program that cannot be executed exits 127.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment) {
    ProgramResult result;
    // Standard error goes to a file, so that neither output can fill its
    // pipe while the other is read.
    char errName[] = "/tmp/quorvel-test-err-XXXXXX";
    const int errFd = ::mkstemp(errName);
    int out[2];
    if (errFd < 0 || ::pipe(out) != 0)
        return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(errFd, 2);
        ::close(out[0]);
        // putenv keeps pointers to these strings rather than copies, and the caller's vector
        // outlives the child until execvp replaces it.
        for (const std::string& entry : environment)
            ::putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        // execvp needs a null-terminated array, and it looks up args[0] on the PATH.
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.exited = true;
        result.status = WEXITSTATUS(status);
    }
    ::lseek(errFd, 0, SEEK_SET);
    // The descriptor was rewound first, because the child wrote through the same open file, whose
    // offset it left at the end.
    while ((n = ::read(errFd, buffer, sizeof buffer)) > 0)
        result.err.append(buffer, static_cast<std::size_t>(n));
    ::close(errFd);
    ::unlink(errName);
    return result;
}
#endif

} // namespace fixture
