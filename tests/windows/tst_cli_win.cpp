// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-cli.exe as a Windows program on real files: list entries as long
// as the file system takes them (counted in characters, not UTF-8 bytes),
// files that another program holds sharing everything or nothing, and
// names under \\?\ that elsewhere would be devices, and writes cut short
// part-way. This process is the other program. Run under Wine by CTest.
//
// Usage: tst_cli_win QUORVEL_CLI_EXE [--cut-short]

#include "codeplug.h"
#include "dfuse.h"
#include "wintest.h"

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

std::wstring g_cli; // quorvel-cli.exe
std::string g_root; // a folder of this run's own, removed at the end
int g_serial = 0;   // numbers the output files of each run

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// One argument on a command line, as CommandLineToArgvW and the C runtime
// read it back.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

// Runs quorvel-cli.exe in `dir` with `args`, standard input from the file
// `input` (none: empty), and collects what it wrote. Standard output and
// error go to files, as a script's redirection would send them.
Result RunCli(const std::string& dir, const std::vector<std::string>& args,
              const std::string& input = {}) {
    const std::string tag = g_root + "\\run-" + std::to_string(++g_serial);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const auto open = [&](const std::string& path, bool write) {
        return CreateFileW(Raw(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    if (input.empty())
        WriteBytes(tag + ".in", "");
    HANDLE in = open(input.empty() ? tag + ".in" : input, false);
    HANDLE out = open(tag + ".out", true);
    HANDLE err = open(tag + ".err", true);
    std::wstring command = Quoted(g_cli);
    for (const std::string& arg : args)
        command += L" " + Quoted(Wide(arg));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION process{};
    Result result;
    const std::wstring folder = Wide(dir);
    if (CreateProcessW(g_cli.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.c_str(), &si, &process)) {
        DWORD code = 0;
        if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process.hProcess, &code))
            result.status = static_cast<int>(code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    result.out = ReadBytes(tag + ".out");
    result.err = ReadBytes(tag + ".err");
    return result;
}

std::string Describe(const Result& r) {
    return "status " + std::to_string(r.status) + ", out [" + r.out + "], err [" +
           r.err.substr(0, 2000) + "]";
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A codeplug as the radio's programming software writes it, its four
// button bytes (top short, top long, bottom short, bottom long) at 8999.
std::string Codeplug(char top) {
    std::string bytes(CODEPLUG_SIZE, 'c');
    const std::string header = dfuse::CodeplugHeader();
    bytes.replace(0, header.size(), header);
    bytes.replace(8999, 4, std::string{top, 0x00, 0x00, 0x00});
    return bytes;
}

// The byte of the top button's short press.
char TopShort(const std::string& path) {
    const std::string bytes = ReadBytes(path);
    return bytes.size() == CODEPLUG_SIZE ? bytes[8999] : '?';
}

// Entries longer than MAX_PATH, and a short name whose UTF-8 is longer
// than 260 bytes, in a list of lines, a list of NUL-separated names and
// such a list on standard input: all are codeplugs like any other.
void TestLongNamesInLists() {
    // More than 300 characters, through five folders of 50.
    std::string deep = g_root;
    for (int i = 0; i < 5; ++i) {
        deep += "\\" + std::string(50, static_cast<char>('a' + i));
        CHECK(MakeDir(deep));
    }
    const std::string longName = deep + "\\codeplug.rdt";
    CHECK(longName.size() >= 300);
    // 106 characters, 266 bytes of UTF-8: a folder of 80 Chinese characters
    // (each three bytes) and a name of 25, relative to the run's folder.
    std::string chinese;
    for (int i = 0; i < 40; ++i)
        chinese += "\xE4\xB8\xAD\xE6\x96\x87"; // "中文"
    const std::string relative = chinese + "\\club-radio-number-one.rdt";
    CHECK(Wide(relative).size() == 106 && relative.size() == 266);
    CHECK(MakeDir(g_root + "\\" + chinese));
    const std::string unicodeName = g_root + "\\" + relative;

    const struct {
        const char* what;
        std::string separator;
        bool fromStdin;
    } lists[] = {
        {"lines", "\n", false},
        {"lines ending with CR LF", "\r\n", false},
        {"NUL-separated", std::string(1, '\0'), false},
        {"NUL-separated on standard input", std::string(1, '\0'), true},
    };
    char top = 0x01;
    for (const auto& list : lists) {
        CHECK(WriteBytes(longName, Codeplug(0x00)));
        CHECK(WriteBytes(unicodeName, Codeplug(0x00)));
        const std::string listFile = g_root + "\\list";
        CHECK(WriteBytes(listFile, longName + list.separator + relative + list.separator));
        std::vector<std::string> args = {"set", "--files-from", list.fromStdin ? "-" : "list"};
        if (list.separator[0] == '\0')
            args.push_back("-0");
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", top);
        args.insert(args.end(), {"--top-short", code});
        const Result r = RunCli(g_root, args, list.fromStdin ? listFile : std::string());
        const std::string ctx = std::string(list.what) + ": " + Describe(r);
        CHECK_CTX(r.status == 0 && r.err.empty(), ctx);
        CHECK_CTX(Contains(r.out, "codeplug.rdt: Codeplug Modified") &&
                      Contains(r.out, "club-radio-number-one.rdt: Codeplug Modified"),
                  ctx);
        CHECK_CTX(TopShort(longName) == top && TopShort(unicodeName) == top, ctx);
        ++top;
    }

    // The limit is in characters: 32,768 of them is one too many and is
    // shown cut short; 20,000 Chinese ones (60,000 bytes) are not, and
    // get the file system's own answer.
    std::string many;
    for (int i = 0; i < 10000; ++i)
        many += "\xE4\xB8\xAD\xE6\x96\x87";
    CHECK(WriteBytes(g_root + "\\list", std::string(32768, 'x') + "\n" + many + "\n" + longName));
    const Result r = RunCli(g_root, {"show", "--files-from", "list"});
    CHECK_CTX(r.status == 1 && Contains(r.out, "codeplug.rdt"), Describe(r));
    const std::size_t firstEnd = r.err.find('\n');
    const std::string first = r.err.substr(0, firstEnd);
    const std::string second = firstEnd == std::string::npos ? "" : r.err.substr(firstEnd + 1);
    CHECK_CTX(Contains(first, "a list entry of 32768 characters, more than a path may have "
                              "(32767); skipped") &&
                  first.size() < 300,
              first.substr(0, 300));
    CHECK_CTX(Contains(second, "quorvel-cli: " + many.substr(0, 300)) &&
                  !Contains(second, "more than a path may have"),
              second.substr(0, 300));
}

// Holds a file as another program would, until destroyed.
class CHeld {
public:
    CHeld(const std::string& path, bool sharedReader)
        : m_h(CreateFileW(Raw(path).c_str(), sharedReader ? GENERIC_READ : GENERIC_WRITE,
                          sharedReader ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0,
                          nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~CHeld() {
        if (m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
    }
    CHeld(const CHeld&) = delete;
    CHeld& operator=(const CHeld&) = delete;
    bool Holding() const { return m_h != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_h;
};

// An indexer, a scanner or a backup tool holds the files sharing read,
// write and delete: set, apply and export go ahead. A program that holds
// the file for writing without sharing it makes it "in use".
void TestFilesHeldByOtherPrograms() {
    const std::string dir = g_root + "\\held";
    CHECK(MakeDir(dir));
    const std::string radio = dir + "\\radio.rdt", club = dir + "\\club.dat",
                      out = dir + "\\out.dat";
    CHECK(WriteBytes(radio, Codeplug(0x00)));
    CHECK(WriteBytes(club, std::string("\x05\x21\x21\x21", 4))); // row 5, then "don't change"
    CHECK(WriteBytes(out, std::string(4, '\xFF')));
    {
        CHeld a(radio, true), b(club, true), c(out, true);
        CHECK(a.Holding() && b.Holding() && c.Holding());
        Result r = RunCli(dir, {"set", "radio.rdt", "--top-short", "0x03"});
        CHECK_CTX(r.status == 0 && r.out == "radio.rdt: Codeplug Modified\r\n", Describe(r));
        CHECK(TopShort(radio) == 0x03);
        r = RunCli(dir, {"apply", "club.dat", "radio.rdt"});
        CHECK_CTX(r.status == 0 && r.out == "radio.rdt: Codeplug Modified\r\n", Describe(r));
        CHECK(TopShort(radio) == 0x05);
        r = RunCli(dir, {"export", "radio.rdt", "out.dat"});
        CHECK_CTX(r.status == 0 && r.out == "out.dat: Settings Written\r\n", Describe(r));
        CHECK(ReadBytes(out) == std::string("\x05\x00\x00\x00", 4));
    }
    const std::string inUse = "the file is in use by another program (locked)\r\n";
    {
        CHeld writer(radio, false);
        CHECK(writer.Holding());
        const std::vector<std::vector<std::string>> commands = {
            {"set", "radio.rdt", "--top-short", "0x03"},
            {"apply", "club.dat", "radio.rdt"},
            {"export", "radio.rdt", "new.dat"},
        };
        for (const auto& args : commands) {
            const Result r = RunCli(dir, args);
            CHECK_CTX(r.status == 1 && r.out.empty() && r.err == "quorvel-cli: radio.rdt: " + inUse,
                      args[0] + ": " + Describe(r));
        }
    }
    {
        CHeld writer(out, false);
        CHECK(writer.Holding());
        const Result r = RunCli(dir, {"export", "radio.rdt", "out.dat"});
        CHECK_CTX(r.status == 1 && r.err == "quorvel-cli: out.dat: " + inUse, Describe(r));
    }
    CHECK(TopShort(radio) == 0x05);
    CHECK(ReadBytes(out) == std::string("\x05\x00\x00\x00", 4));
    CHECK(Attributes(dir + "\\new.dat") == INVALID_FILE_ATTRIBUTES);
}

// Under \\?\ a name is taken as it is: nul.dat there is a settings file
// like any other, written by export and read by apply.
void TestLiteralNames() {
    const std::string dir = g_root + "\\literal";
    CHECK(MakeDir(dir));
    CHECK(WriteBytes(dir + "\\radio.rdt", Codeplug(0x07)));
    const std::string name = "\\\\?\\" + dir + "\\nul.dat";
    Result r = RunCli(dir, {"export", "radio.rdt", name});
    CHECK_CTX(r.status == 0 && Contains(r.out, "nul.dat\": Settings Written"), Describe(r));
    CHECK(ReadBytes(dir + "\\nul.dat") == std::string("\x07\x00\x00\x00", 4));
    CHECK(WriteBytes(dir + "\\nul.dat", std::string("\x09\x21\x21\x21", 4)));
    r = RunCli(dir, {"apply", name, "radio.rdt"});
    CHECK_CTX(r.status == 0 && r.out == "radio.rdt: Codeplug Modified\r\n", Describe(r));
    CHECK(TopShort(dir + "\\radio.rdt") == 0x09);
    // Without the prefix it is still the null device, refused unopened.
    r = RunCli(dir, {"export", "radio.rdt", dir + "\\nul.dat"});
    CHECK_CTX(r.status == 1 && Contains(r.err, "exists and is not a regular file"), Describe(r));
}

// quorvel-cli.exe whose 4-byte writes the system cuts short after 2 bytes
// and then fails (the write-cutting library, preloaded into each run). A
// codeplug patched by set and a settings file with a second name, which
// export rewrites in place, hold two new bytes and two old ones and say so
// in the words of quorvel-cli on Linux; a settings file of its own goes
// through a temporary file and stays whole.
void TestWritesCutShort() {
    const std::string dir = g_root + "\\cut";
    CHECK(MakeDir(dir));
    const std::string radio = dir + "\\radio.rdt";
    CHECK(WriteBytes(radio, Codeplug(0x00)));
    // Wine reports EIO as ERROR_NOT_READY.
    const std::string partly = "partly written, the file now holds part of the new content and "
                               "part of the old: Not ready.\r\n";
    Result r = RunCli(dir, {"set", "radio.rdt", "--top-short", "0x03", "--top-long", "0x03",
                            "--bottom-short", "0x03", "--bottom-long", "0x03"});
    CHECK_CTX(r.status == 1 && r.out.empty() && r.err == "quorvel-cli: radio.rdt: " + partly,
              Describe(r));
    CHECK(ReadBytes(radio).substr(8999, 4) == std::string("\x03\x03\x00\x00", 4));

    CHECK(WriteBytes(radio, Codeplug(0x03)));
    const std::string linked = dir + "\\club.dat", own = dir + "\\own.dat";
    const std::string old(4, '\xFF');
    CHECK(WriteBytes(linked, old) && WriteBytes(own, old));
    CHECK(CreateHardLinkW(Raw(dir + "\\club-twin.dat").c_str(), Raw(linked).c_str(), nullptr));
    r = RunCli(dir, {"export", "radio.rdt", "club.dat"});
    CHECK_CTX(r.status == 1 && r.out.empty() && r.err == "quorvel-cli: club.dat: " + partly,
              Describe(r));
    CHECK(ReadBytes(dir + "\\club-twin.dat") == std::string("\x03\x00\xFF\xFF", 4));
    r = RunCli(dir, {"export", "radio.rdt", "own.dat"});
    CHECK_CTX(r.status == 1 && r.out.empty() && r.err == "quorvel-cli: own.dat: Not ready.\r\n",
              Describe(r));
    CHECK(ReadBytes(own) == old);
    CHECK(List(dir, L".quorvel-save-*").empty());
}

// A name with a space, in a folder of Cyrillic and Chinese, as
// quorvel-cli.exe shows it: in double quotes, as cmd and Explorer do (the
// cases one by one are in tests/cli/tst_cliargs.cpp).
void TestWindowsQuoting() {
    const std::string dir =
        g_root + "\\\xd0\xa0\xd0\xb0\xd0\xb4\xd0\xb8\xd0\xbe \xe7\x94\xb5\xe5\x8f\xb0";
    CHECK(MakeDir(dir));
    CHECK(WriteBytes(dir + "\\a.rdt", Codeplug(0x05)));
    const Result r = RunCli(g_root, {"set", dir + "\\a.rdt", "--top-short", "0x06"});
    CHECK_CTX(r.status == 0 && r.out == "\"" + dir + "\\a.rdt\": Codeplug Modified\r\n",
              Describe(r));
    CHECK(TopShort(dir + "\\a.rdt") == 0x06);
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const bool cutShort = argc == 3 && std::wstring(argv[2]) == L"--cut-short";
    if (argc != 2 && !cutShort) {
        std::fprintf(stderr, "usage: tst_cli_win QUORVEL_CLI_EXE [--cut-short]\n");
        return 2;
    }
    g_cli = argv[1];
    // Under Wine the build passes a Unix name; its Z: drive is the root.
    if (!g_cli.empty() && g_cli[0] == L'/') {
        for (wchar_t& c : g_cli)
            if (c == L'/')
                c = L'\\';
        g_cli = L"Z:" + g_cli;
    }
    g_root = MakeRunFolder("quorvel-cli-win");
    if (g_root.empty()) {
        std::fprintf(stderr, "cannot make a folder for the run\n");
        return 1;
    }
    // The writes cut short run alone, with the write-cutting library
    // preloaded (see tests/windows/CMakeLists.txt).
    if (cutShort) {
        if (WriteShimPreloaded())
            TestWritesCutShort();
        else
            std::printf("skipped: a write cut short needs Wine and the write-cutting library of "
                        "the Linux build\n");
    } else {
        TestLongNamesInLists();
        TestFilesHeldByOtherPrograms();
        TestLiteralNames();
        TestWindowsQuoting();
    }
    RemoveTree(g_root);
    std::printf("%s: %d failure(s)\n", g_failures ? "FAIL" : "PASS", g_failures);
    return g_failures ? 1 : 0;
}
