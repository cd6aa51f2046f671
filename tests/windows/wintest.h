// SPDX-License-Identifier: GPL-3.0-or-later
// What the Windows tests share: a failure count with its checks, UTF-8 and
// UTF-16 names, and the tests' own view of the disk through raw system
// calls, apart from the code under test. Long names go through the \\?\ form.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

inline int g_failures = 0;

inline bool Check(bool ok, const char* what, const std::string& context, const char* file,
                  int line) {
    if (!ok) {
        ++g_failures;
        std::fprintf(stderr, "%s:%d: FAILED: %s%s%s\n", file, line, what,
                     context.empty() ? "" : " -- ", context.c_str());
    }
    return ok;
}
#define CHECK(cond) Check((cond), #cond, std::string(), __FILE__, __LINE__)
#define CHECK_CTX(cond, ctx) Check((cond), #cond, (ctx), __FILE__, __LINE__)

inline std::wstring Wide(const std::string& s) {
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

inline std::string Utf8(const std::wstring& w) {
    if (w.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

// An absolute name in the \\?\ form.
inline std::wstring Raw(const std::string& path) {
    return L"\\\\?\\" + Wide(path);
}

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileW(Raw(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    CloseHandle(h);
    return ok;
}

inline std::string ReadBytes(const std::string& path) {
    HANDLE h = CreateFileW(Raw(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "<unreadable>";
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
}

inline DWORD Attributes(const std::string& path) {
    return GetFileAttributesW(Raw(path).c_str());
}

inline bool MakeDir(const std::string& path) {
    return CreateDirectoryW(Raw(path).c_str(), nullptr) != 0;
}

inline std::vector<std::string> List(const std::string& dir, const wchar_t* pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((Raw(dir) + L"\\" + pattern).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(Utf8(found.cFileName));
    while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

inline void RemoveTree(const std::string& path) {
    for (const std::string& name : List(path, L"*")) {
        if (name == "." || name == "..")
            continue;
        const std::string child = path + "\\" + name;
        SetFileAttributesW(Raw(child).c_str(), FILE_ATTRIBUTE_NORMAL);
        if (Attributes(child) & FILE_ATTRIBUTE_DIRECTORY)
            RemoveTree(child);
        else
            DeleteFileW(Raw(child).c_str());
    }
    RemoveDirectoryW(Raw(path).c_str());
}

inline bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// A folder of this run's own under the user's temporary folder.
inline std::string MakeRunFolder(const char* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring root = temp;
    if (!root.empty() && root.back() == L'\\')
        root.pop_back();
    const std::string folder =
        Utf8(root) + "\\" + name + "-" + std::to_string(GetCurrentProcessId());
    return MakeDir(folder) ? folder : std::string();
}

// Whether the write-cutting library of the Linux build's tests
// (tests/model/writeshim.cpp) is preloaded into this process, as CTest does
// for the tests of a write cut short. Under Wine, where a file write is a
// Linux pwrite, it makes the first write of more than QUORVEL_SHIM_AFTER
// bytes in each process store only that many and the next one fail with
// EIO, as a failing disk would. Wine starts a process with the Linux
// environment of its parent, so the programs this one starts have it too.
inline bool WriteShimPreloaded() {
    wchar_t value[4096];
    const DWORD n = GetEnvironmentVariableW(L"LD_PRELOAD", value, 4096);
    if (!UnderWine() || n == 0 || n >= 4096 || value[0] != L'/' ||
        GetEnvironmentVariableW(L"QUORVEL_SHIM", nullptr, 0) == 0)
        return false;
    std::wstring seen = L"Z:" + std::wstring(value, n); // Wine's Z: drive is the root
    for (wchar_t& c : seen)
        c = c == L'/' ? L'\\' : c;
    return GetFileAttributesW(seen.c_str()) != INVALID_FILE_ATTRIBUTES;
}
