#pragma once

// Independent ways to look into a written package, for tests only: the two
// installed readers 7z and bsdtar, and a small parser of the ZIP headers.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct ReadEntry {
    QString name;
    QByteArray data;
    QDateTime modified; // as the reader restored (7z, bsdtar) or reported (libzip) it
};

// What one reader made of a package.
struct ReaderResult {
    bool started = false; // the reader ran (7z, bsdtar) or opened the archive (libzip)
    bool ok = false;      // it exited with 0, or libzip read every entry
    QString output;       // what the reader said (standard output and error together)
    // The entries read back (package_readers.h): archive order for libzip,
    // name order for the programs.
    QList<ReadEntry> entries;
};

// Extracts every entry into `target_dir`. An empty password extracts
// without one. The password goes on the command line: acceptable for test
// passwords only.
ReaderResult extract_with_7z(const QString& archive, const QString& target_dir, const QString& password = {});
ReaderResult extract_with_bsdtar(const QString& archive, const QString& target_dir, const QString& password = {});
// "7z t": tests the archive's integrity.
ReaderResult test_with_7z(const QString& archive, const QString& password = {});
// "bsdtar -tf": the entry names, one a line.
ReaderResult list_with_bsdtar(const QString& archive);

// The WinZip AES extra field (header ID 0x9901).
struct AesExtraField {
    quint16 vendor_version = 0; // 1: AE-1, 2: AE-2
    quint8 strength = 0;        // 3: 256-bit key
    quint16 actual_method = 0;  // the compression method under the encryption
};

struct ZipEntryHeaders {
    QByteArray name;   // raw bytes of the central directory's name
    quint16 flags = 0; // general-purpose bit flag
    quint16 method = 0;
    quint16 dos_time = 0;
    quint16 dos_date = 0;
    quint16 comment_length = 0;
    quint32 crc = 0;
    quint32 compressed_size = 0;
    quint32 uncompressed_size = 0;
    quint32 external_attributes = 0;
    quint32 local_offset = 0;
    std::optional<AesExtraField> aes;
    // The local header at local_offset, for comparison.
    QByteArray local_name;
    quint16 local_flags = 0;
    quint16 local_method = 0;
    quint32 local_crc = 0;
    std::optional<AesExtraField> local_aes;
    quint32 data_offset = 0; // where the entry's stored data begins
};

struct ZipHeaders {
    QList<ZipEntryHeaders> entries; // in central directory order
    quint16 archive_comment_length = 0;
    quint16 entry_count = 0; // as the end record states it
};

// Reads the end record, the central directory and every local header.
// Returns nothing with `error` set when the file is not a well-formed
// single-disk archive without Zip64.
std::optional<ZipHeaders> read_zip_headers(const QString& archive, QString* error);

// The files of a folder tree, relative paths, sorted.
QStringList files_under(const QString& folder);
