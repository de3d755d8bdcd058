#include "support/zip_layout.h"

#include <QFile>

namespace {

constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr qsizetype END_SIZE = 22;
constexpr qsizetype CENTRAL_SIZE = 46;
constexpr qsizetype LOCAL_SIZE = 30;
constexpr std::uint16_t ZIP64_EXTRA = 0x0001;
constexpr std::uint16_t WINZIP_AES_EXTRA = 0x9901;

class Bytes {
public:
    explicit Bytes(const QByteArray& data) : data_(data) {}
    bool has(qsizetype offset, qsizetype size) const { return offset >= 0 && size >= 0 && offset + size <= data_.size(); }
    std::uint16_t u16(qsizetype at) const
    {
        return static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8);
    }
    std::uint32_t u32(qsizetype at) const { return u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16; }
    std::uint64_t u64(qsizetype at) const { return u32(at) | static_cast<std::uint64_t>(u32(at + 4)) << 32; }
    QByteArray mid(qsizetype at, qsizetype size) const { return data_.mid(at, size); }

private:
    unsigned byte(qsizetype at) const { return static_cast<unsigned char>(data_[at]); }
    const QByteArray& data_;
};

QMap<std::uint16_t, QByteArray> parse_extra(const QByteArray& extra)
{
    QMap<std::uint16_t, QByteArray> fields;
    const Bytes bytes(extra);
    qsizetype at = 0;
    while (bytes.has(at, 4)) {
        const std::uint16_t id = bytes.u16(at);
        const std::uint16_t size = bytes.u16(at + 2);
        if (!bytes.has(at + 4, size))
            break;
        fields.insert(id, bytes.mid(at + 4, size));
        at += 4 + size;
    }
    return fields;
}

} // namespace

ZipLayout read_zip_layout(const QString& archive)
{
    ZipLayout headers;
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly)) {
        headers.error = file.errorString();
        return headers;
    }
    const QByteArray data = file.readAll();
    const Bytes bytes(data);

    qsizetype end = data.size() - END_SIZE;
    while (end >= 0 && !(bytes.u32(end) == END_SIGNATURE && end + END_SIZE + bytes.u16(end + 20) == data.size()))
        --end;
    if (end < 0) {
        headers.error = QStringLiteral("no end of central directory record");
        return headers;
    }
    const std::uint16_t count = bytes.u16(end + 10);
    qsizetype at = bytes.u32(end + 16);
    headers.archive_comment = bytes.mid(end + END_SIZE, bytes.u16(end + 20));

    for (std::uint16_t i = 0; i < count; ++i) {
        if (!bytes.has(at, CENTRAL_SIZE) || bytes.u32(at) != CENTRAL_SIGNATURE) {
            headers.error = QStringLiteral("central directory entry %1 is broken").arg(i);
            return headers;
        }
        ZipLayoutEntry entry;
        entry.version_made_by = bytes.u16(at + 4);
        entry.flags = bytes.u16(at + 8);
        entry.method = bytes.u16(at + 10);
        entry.dos_time = bytes.u16(at + 12);
        entry.dos_date = bytes.u16(at + 14);
        entry.crc = bytes.u32(at + 16);
        entry.compressed_size = bytes.u32(at + 20);
        entry.size = bytes.u32(at + 24);
        const std::uint16_t name_size = bytes.u16(at + 28);
        const std::uint16_t extra_size = bytes.u16(at + 30);
        const std::uint16_t comment_size = bytes.u16(at + 32);
        entry.external_attributes = bytes.u32(at + 38);
        entry.local_header_offset = bytes.u32(at + 42);
        entry.name = bytes.mid(at + CENTRAL_SIZE, name_size);
        entry.central_extra = parse_extra(bytes.mid(at + CENTRAL_SIZE + name_size, extra_size));
        if (entry.central_extra.contains(ZIP64_EXTRA)) {
            headers.error = QStringLiteral("Zip64 entries are not expected here");
            return headers;
        }
        at += CENTRAL_SIZE + name_size + extra_size + comment_size;

        const qsizetype local = static_cast<qsizetype>(entry.local_header_offset);
        if (!bytes.has(local, LOCAL_SIZE) || bytes.u32(local) != LOCAL_SIGNATURE) {
            headers.error = QStringLiteral("local header of entry %1 is broken").arg(i);
            return headers;
        }
        entry.local_method = bytes.u16(local + 8);
        entry.local_crc = bytes.u32(local + 14);
        const std::uint16_t local_name_size = bytes.u16(local + 26);
        const std::uint16_t local_extra_size = bytes.u16(local + 28);
        entry.local_extra = parse_extra(bytes.mid(local + LOCAL_SIZE + local_name_size, local_extra_size));
        entry.data_offset = static_cast<std::uint64_t>(local + LOCAL_SIZE + local_name_size + local_extra_size);
        headers.entries.append(entry);
    }
    headers.ok = true;
    return headers;
}

WinzipAesField winzip_aes_field(const QMap<std::uint16_t, QByteArray>& extra)
{
    WinzipAesField field;
    const auto it = extra.find(WINZIP_AES_EXTRA);
    if (it == extra.end() || it->size() != 7)
        return field;
    const Bytes bytes(*it);
    field.present = true;
    field.vendor_version = bytes.u16(0);
    field.vendor_id = bytes.mid(2, 2);
    field.strength = static_cast<std::uint8_t>(it->at(4));
    field.actual_method = bytes.u16(5);
    return field;
}
