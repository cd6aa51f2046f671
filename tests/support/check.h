// SPDX-License-Identifier: GPL-3.0-or-later
// A small test harness for the plain C++ tests (the model's), which run on
// Linux and, cross-built, under Wine: test cases registered by name, rows of
// data tables run one by one, and checks that end the case or row they fail
// in and say what was compared.
//
//   TEST_CASE(name) { ... }           a case; cases run in the file's order
//   TEST_CASE_NEEDING(name, needs)    a case that needs root or strace
//                                     (fixture::MissingNeed): it runs only in
//                                     the CTest entry for those needs
//   ForEachRow(table, [](const auto& row) { ... })
//                                     each row of `table` (with a `tag`) on
//                                     its own: a failure ends that row only
//   VERIFY(cond), VERIFY2(cond, text), COMPARE(actual, expected), SKIP(why)
//   QUORVEL_TEST_MAIN()               main(): runs the cases that need what
//                                     QUORVEL_TEST_NEEDS names (nothing, if
//                                     unset), or those named on the command
//                                     line; exits 77 (skipped) when a need
//                                     is missing
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace check {

// Thrown by a failed check (after it is reported) and by SKIP; the runner
// catches them at the end of the row or case.
struct Failed {};
struct Skipped {
    std::string why;
};

using TestFunction = void (*)();
struct Registrar {
    Registrar(const char* name, TestFunction function, const char* needs = "");
};

// Reports a failure of the running case (and row) and throws Failed.
[[noreturn]] void Fail(const std::string& what, const char* file, int line);
[[noreturn]] void Skip(const std::string& why);

// Runs the registered cases (all, or those named in argv); 0 when none
// failed.
int Run(int argc, char** argv);

// The tag of the row that runs, for the reports.
void EnterRow(const char* tag);
void LeaveRow();
void ReportSkip(const Skipped& skip);

template <class T> std::string ToText(const T& value);

namespace detail {
template <class T>
concept Range = requires(const T& r) {
    std::begin(r);
    std::end(r);
    std::size(r);
};
template <class T>
concept Optional = requires(const T& o) {
    o.has_value();
    *o;
};
template <class T>
constexpr bool IsChar =
    std::is_same_v<T, char> || std::is_same_v<T, unsigned char> || std::is_same_v<T, signed char>;

template <class A, class B> bool Equal(const A& a, const B& b) {
    if constexpr (std::is_integral_v<A> && std::is_integral_v<B> && !std::is_same_v<A, bool> &&
                  !std::is_same_v<B, bool>)
        return std::cmp_equal(a, b);
    else
        return a == b;
}

// Where two ranges first differ, for a report on long byte arrays.
template <class A, class B> std::string FirstDifference(const A& a, const B& b) {
    if constexpr (Range<A> && Range<B> && !std::is_convertible_v<A, std::string>) {
        std::size_t i = 0;
        auto x = std::begin(a);
        auto y = std::begin(b);
        for (; x != std::end(a) && y != std::end(b); ++x, ++y, ++i) {
            if (!Equal(*x, *y))
                return "; first difference at index " + std::to_string(i) + ": " + ToText(*x) +
                       " vs " + ToText(*y);
        }
        return "; sizes " + std::to_string(std::size(a)) + " and " + std::to_string(std::size(b));
    } else {
        return {};
    }
}
} // namespace detail

template <class T> std::string ToText(const T& value) {
    if constexpr (std::is_convertible_v<T, std::string>) {
        return '"' + std::string(value) + '"';
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_enum_v<T>) {
        return ToText(static_cast<long long>(value));
    } else if constexpr (detail::IsChar<T>) {
        return std::to_string(static_cast<unsigned>(static_cast<unsigned char>(value)));
    } else if constexpr (std::is_arithmetic_v<T>) {
        return std::to_string(value);
    } else if constexpr (detail::Optional<T>) {
        return value.has_value() ? ToText(*value) : std::string("(none)");
    } else if constexpr (detail::Range<T>) {
        if (std::size(value) > 16)
            return std::to_string(std::size(value)) + " items";
        std::string text = "{";
        for (const auto& item : value)
            text += (text.size() > 1 ? ", " : "") + ToText(item);
        return text + "}";
    } else {
        return "(a value)";
    }
}

template <class A, class B>
void Compare(const A& actual, const B& expected, const char* actualText, const char* expectedText,
             const char* file, int line) {
    if (!detail::Equal(actual, expected))
        Fail(std::string("COMPARE(") + actualText + ", " + expectedText + "): actual " +
                 ToText(actual) + ", expected " + ToText(expected) +
                 detail::FirstDifference(actual, expected),
             file, line);
}

// Runs `body` on each row of `rows` (each with a `tag`); a failure or skip
// ends that row only (and fails the case at its end).
template <class Rows, class Body> void ForEachRow(const Rows& rows, Body body) {
    bool anyFailed = false;
    for (const auto& row : rows) {
        EnterRow(row.tag);
        bool failed = false;
        try {
            body(row);
        } catch (const Failed&) {
            failed = true;
        } catch (const Skipped& skip) {
            ReportSkip(skip);
        }
        anyFailed = anyFailed || failed;
        LeaveRow();
    }
    if (anyFailed)
        throw Failed{};
}

} // namespace check

#define TEST_CASE(name)                                                                            \
    static void name();                                                                            \
    static const check::Registrar name##Registrar(#name, name);                                    \
    static void name()

#define TEST_CASE_NEEDING(name, needs)                                                             \
    static void name();                                                                            \
    static const check::Registrar name##Registrar(#name, name, needs);                             \
    static void name()

#define VERIFY(cond)                                                                               \
    do {                                                                                           \
        if (!(cond))                                                                               \
            check::Fail("VERIFY(" #cond ")", __FILE__, __LINE__);                                  \
    } while (false)
#define VERIFY2(cond, text)                                                                        \
    do {                                                                                           \
        if (!(cond))                                                                               \
            check::Fail(std::string("VERIFY(" #cond "): ") + (text), __FILE__, __LINE__);          \
    } while (false)
#define COMPARE(actual, expected)                                                                  \
    check::Compare((actual), (expected), #actual, #expected, __FILE__, __LINE__)
#define SKIP(why) check::Skip(why)

#define QUORVEL_TEST_MAIN()                                                                        \
    int main(int argc, char** argv) {                                                              \
        return check::Run(argc, argv);                                                             \
    }
