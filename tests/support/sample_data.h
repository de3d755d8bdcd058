#pragma once

// Deterministic contents for tests: the same seed gives the same bytes on
// every machine.

#include <QByteArray>
#include <QString>

#include <cstdint>

// Bytes that Deflate cannot shrink.
QByteArray sample_random_bytes(qsizetype size, std::uint64_t seed);
// Word-like text that compresses to roughly a third.
QByteArray sample_text_bytes(qsizetype size, std::uint64_t seed);

// Writes `data` to `path`; false when that fails.
bool save_bytes(const QString& path, const QByteArray& data);
