#pragma once

// Shared by the cleaner fuzzers: turns the fuzzer's bytes into texts and
// decodes texts into code points independently of the code under test.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Every input is checked twice: read as UTF-16 (little-endian units, so
// unpaired surrogates occur) and read as UTF-8 (invalid sequences become
// U+FFFD, as they do for any text Qt decodes).
template <typename Check>
void for_each_text(const uint8_t* data, size_t size, Check&& check)
{
    QString utf16;
    utf16.reserve(static_cast<qsizetype>(size / 2));
    for (size_t i = 0; i + 1 < size; i += 2)
        utf16.append(QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8))));
    check(utf16);
    check(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
}

// The code points of a text; an unpaired surrogate is one of its own.
inline std::u32string decode(const QString& text)
{
    std::u32string out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            out.push_back(c.unicode());
        }
    }
    return out;
}

inline QString encode(const std::u32string& code_points)
{
    QString out;
    for (const char32_t cp : code_points) {
        if (QChar::requiresSurrogates(cp)) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(static_cast<char16_t>(cp)));
        }
    }
    return out;
}

inline void print_units(const char* label, const QString& text)
{
    std::fprintf(stderr, "%s (%lld units):", label, static_cast<long long>(text.size()));
    for (const QChar c : text)
        std::fprintf(stderr, " %04X", c.unicode());
    std::fprintf(stderr, "\n");
}

// A broken invariant aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* invariant, const QString& input, const QString& output)
{
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    print_units("input", input);
    print_units("output", output);
    std::abort();
}
