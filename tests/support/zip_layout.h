#pragma once

// The headers of a ZIP file as they lie on disk, read without any ZIP
// library, so tests can check what the writer put there: order, flags,
// methods, the WinZip AES extra field, and where each entry's data lies.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>

struct ZipLayoutEntry {
    QByteArray name; // as stored
    std::uint16_t version_made_by = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint32_t external_attributes = 0;
    std::uint64_t local_header_offset = 0;
    std::uint64_t data_offset = 0;     // from the local header
    std::uint16_t local_method = 0;
    std::uint32_t local_crc = 0;
    QMap<std::uint16_t, QByteArray> central_extra; // by header id
    QMap<std::uint16_t, QByteArray> local_extra;
};

struct ZipLayout {
    bool ok = false;
    QString error;
    QList<ZipLayoutEntry> entries; // central directory order
    QByteArray archive_comment;
};

ZipLayout read_zip_layout(const QString& archive);

// The fields of a WinZip AES extra field (0x9901).
struct WinzipAesField {
    bool present = false;
    std::uint16_t vendor_version = 0; // 1 for AE-1, 2 for AE-2
    QByteArray vendor_id;             // "AE"
    std::uint8_t strength = 0;        // 3 for 256-bit keys
    std::uint16_t actual_method = 0;
};

WinzipAesField winzip_aes_field(const QMap<std::uint16_t, QByteArray>& extra);
