#pragma once

#include <QByteArray>
#include <QString>

// Documents for tests: deterministic content of a given size.

// Pseudo-random (incompressible) bytes from a fixed seed.
QByteArray random_bytes(qint64 size, quint64 seed);
// `line` in UTF-8, over and over, cut at `size` bytes: text that compresses well.
QByteArray repeated_text(const QString& line, qsizetype size);
// Writes `size` bytes of the given kind to `path`; false on failure.
bool write_random_file(const QString& path, qint64 size, quint64 seed);
bool write_text_file(const QString& path, const QByteArray& content);
// A file of `size` bytes that takes no disk space (holes only).
bool write_sparse_file(const QString& path, qint64 size);
QByteArray read_all(const QString& path);
