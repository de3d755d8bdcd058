#pragma once

// Every byte of a finished package outside the entries' data, read from the
// file itself and held to what the writer meant to write: each entry's local
// header and its central directory record agree on every field, and every
// field holds the value this program writes; the records lie back to back
// from the first byte, the central directory follows the last entry's data,
// the end record's counts, size and offset agree, and nothing follows it.
// The entries' data is the data check's (entry_data_check.h).

#include <QByteArray>
#include <QList>
#include <QString>

#include <ctime>
#include <optional>

// One entry's headers as the writer means them.
struct EntryLayout {
    QByteArray name; // UTF-8
    quint16 version_needed = 0;
    quint16 flags = 0;
    quint16 method = 0;
    quint16 dos_time = 0;
    quint16 dos_date = 0;
    quint32 uncompressed_size = 0;
    quint32 external_attributes = 0;
    QByteArray extra; // the extra field, byte for byte
};

// How the entry's data was produced: libzip's own Deflate marks its level
// in the flags, data the program deflated itself carries none.
enum class EntryDeflater {
    Libzip,
    Program,
};

// The layout of an entry of `size` bytes modified at `modified` (a time the
// ZIP date field holds).
EntryLayout planned_layout(const QString& entry_name, qint64 size, time_t modified, quint32 external_attributes,
                           bool encrypted, EntryDeflater deflater);

// The external attributes libzip stores for data it deflates itself: a
// regular file, readable and writable by all.
constexpr quint32 LIBZIP_EXTERNAL_ATTRIBUTES = 0100666u << 16;

// What differs, and in which entry (none: the package as a whole).
struct LayoutMismatch {
    std::optional<qsizetype> entry;
    QString reason;
};

// Where an entry's stored data lies, and the CRC-32 its headers give,
// which only its data can confirm.
struct StoredEntry {
    qint64 data_offset = 0;
    quint32 compressed_size = 0;
    quint32 crc = 0;
};

// Reads the package's headers from `path` and holds them to `entries`, in
// package order. Nothing when every header byte is as meant; `stored` then
// holds each entry's data as the headers place it.
std::optional<LayoutMismatch> check_package_layout(const QString& path, const QList<EntryLayout>& entries,
                                                   QList<StoredEntry>* stored);
