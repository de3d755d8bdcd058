#include "packaging/read_back/package_layout.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr quint32 LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr quint32 CENTRAL_HEADER_SIGNATURE = 0x02014b50;
constexpr quint32 END_RECORD_SIGNATURE = 0x06054b50;
constexpr qint64 LOCAL_HEADER_SIZE = 30;
constexpr qint64 CENTRAL_HEADER_SIZE = 46;
constexpr qint64 END_RECORD_SIZE = 22;

// What libzip writes for this program's entries: made on Unix by ZIP 6.3;
// Deflate needs 2.0 and WinZip AES 5.1 to extract; method 99 stands for
// WinZip AES, whose extra field names AE-2, a 256-bit key and Deflate.
constexpr quint16 VERSION_MADE_BY = 0x033f;
constexpr quint16 VERSION_DEFLATE = 20;
constexpr quint16 VERSION_AES = 51;
constexpr quint16 METHOD_DEFLATE = 8;
constexpr quint16 METHOD_AES = 99;
constexpr quint16 FLAG_ENCRYPTED = 0x0001;
constexpr quint16 FLAG_DEFLATE_MAXIMUM = 0x0002; // libzip deflates at level 9
constexpr quint16 FLAG_UTF8_NAME = 0x0800;
const QByteArray AES_EXTRA_FIELD = QByteArray::fromHex("0199"
                                                       "0700"
                                                       "0200"
                                                       "4145"
                                                       "03"
                                                       "0800");

quint16 u16(const QByteArray& data, qsizetype at)
{
    return static_cast<quint16>(static_cast<quint8>(data[at]) | static_cast<quint8>(data[at + 1]) << 8);
}

quint32 u32(const QByteArray& data, qsizetype at)
{
    return static_cast<quint32>(u16(data, at)) | static_cast<quint32>(u16(data, at + 2)) << 16;
}

// A header field as found, against the value it must hold.
struct Field {
    const char* name;
    quint32 found;
    quint32 meant;
    bool flags = false; // the general-purpose flags, whose bits are named
};

QString hex(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 0, 16);
}

// The bits in which two flag values differ, by what they mean to a reader.
QString differing_flags(quint32 difference)
{
    QStringList bits;
    for (int bit = 0; bit < 16; ++bit) {
        if (!(difference & (1u << bit)))
            continue;
        switch (bit) {
        case 0: bits << QStringLiteral("第 0 位（加密）"); break;
        case 1:
        case 2: bits << QStringLiteral("第 %1 位（压缩级别）").arg(bit); break;
        case 3: bits << QStringLiteral("第 3 位（数据描述符）"); break;
        case 11: bits << QStringLiteral("第 11 位（文件名为 UTF-8）"); break;
        default: bits << QStringLiteral("第 %1 位").arg(bit); break;
        }
    }
    return bits.join(QStringLiteral("、"));
}

std::optional<QString> first_difference(const char* where, std::initializer_list<Field> fields)
{
    for (const Field& field : fields) {
        if (field.found == field.meant)
            continue;
        QString difference = QStringLiteral("%1的%2为 %3，应为 %4")
                                 .arg(QString::fromUtf8(where), QString::fromUtf8(field.name), hex(field.found),
                                      hex(field.meant));
        if (field.flags)
            difference += QStringLiteral("：%1不同").arg(differing_flags(field.found ^ field.meant));
        return difference;
    }
    return std::nullopt;
}

class LayoutReader {
public:
    explicit LayoutReader(const QString& path)
        : file_(path)
    {
    }

    std::optional<LayoutMismatch> check(const QList<EntryLayout>& entries, QList<StoredEntry>& stored)
    {
        if (!file_.open(QIODevice::ReadOnly))
            return whole(QStringLiteral("无法读取文件头: %1").arg(file_.errorString()));
        const qint64 size = file_.size();
        if (size < END_RECORD_SIZE)
            return whole(QStringLiteral("文件只有 %1 字节，容不下结束记录").arg(size));
        QByteArray end;
        if (!read(size - END_RECORD_SIZE, END_RECORD_SIZE, end))
            return whole(QStringLiteral("结束记录读不出: %1").arg(file_.errorString()));
        const quint32 directory_size = u32(end, 12);
        const quint32 directory_offset = u32(end, 16);
        const auto count = static_cast<quint32>(entries.size());
        if (const auto difference = first_difference("结束记录", {{"签名", u32(end, 0), END_RECORD_SIGNATURE},
                                                                  {"磁盘号", u16(end, 4), 0},
                                                                  {"中央目录起始磁盘号", u16(end, 6), 0},
                                                                  {"本磁盘记录数", u16(end, 8), count},
                                                                  {"记录总数", u16(end, 10), count},
                                                                  {"注释长度", u16(end, 20), 0}}))
            return whole(*difference);
        // The end record closes the file, and the directory ends where it begins.
        if (static_cast<qint64>(directory_offset) + directory_size != size - END_RECORD_SIZE)
            return whole(QStringLiteral("中央目录（起于 %1，长 %2 字节）没有紧接在结束记录（位于 %3）之前")
                             .arg(directory_offset)
                             .arg(directory_size)
                             .arg(size - END_RECORD_SIZE));
        QByteArray directory;
        if (!read(directory_offset, directory_size, directory))
            return whole(QStringLiteral("中央目录读不出: %1").arg(file_.errorString()));

        qsizetype at = 0;      // in the directory
        qint64 next_local = 0; // where the next entry's local header must begin
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const EntryLayout& meant = entries[i];
            if (at + CENTRAL_HEADER_SIZE > directory.size())
                return entry(i, QStringLiteral("的中央目录记录超出中央目录"));
            const qsizetype name_length = u16(directory, at + 28);
            const qsizetype extra_length = u16(directory, at + 30);
            if (at + CENTRAL_HEADER_SIZE + name_length + extra_length > directory.size())
                return entry(i, QStringLiteral("的中央目录记录超出中央目录"));
            const QByteArray name = directory.mid(at + CENTRAL_HEADER_SIZE, name_length);
            const QByteArray extra = directory.mid(at + CENTRAL_HEADER_SIZE + name_length, extra_length);
            if (const auto difference = check_central(directory, at, meant, next_local))
                return entry(i, QStringLiteral("的") + *difference);
            if (name != meant.name)
                return entry(i, QStringLiteral("的中央目录中文件名为 %1").arg(QString::fromUtf8(name)));
            if (extra != meant.extra)
                return entry(i, QStringLiteral("的中央目录中扩展字段为 %1，应为 %2")
                                    .arg(QString::fromLatin1(extra.toHex()), QString::fromLatin1(meant.extra.toHex())));
            const quint32 compressed_size = u32(directory, at + 20);
            if (const auto difference = check_local(next_local, directory, at, name, extra))
                return entry(i, *difference);
            const qint64 data_offset = next_local + LOCAL_HEADER_SIZE + name_length + extra_length;
            stored.append(StoredEntry{data_offset, compressed_size, u32(directory, at + 16)});
            next_local = data_offset + compressed_size;
            at += CENTRAL_HEADER_SIZE + name_length + extra_length;
        }
        if (at != directory.size())
            return whole(
                QStringLiteral("中央目录在 %1 个记录之后还有 %2 字节").arg(entries.size()).arg(directory.size() - at));
        if (next_local != directory_offset)
            return whole(
                QStringLiteral("最后一个文件的数据止于 %1，中央目录却起于 %2").arg(next_local).arg(directory_offset));
        return std::nullopt;
    }

private:
    static LayoutMismatch whole(const QString& reason) { return LayoutMismatch{std::nullopt, reason}; }
    static LayoutMismatch entry(qsizetype index, const QString& reason) { return LayoutMismatch{index, reason}; }

    bool read(qint64 offset, qint64 size, QByteArray& bytes)
    {
        if (!file_.seek(offset))
            return false;
        bytes = file_.read(size);
        return bytes.size() == size;
    }

    static std::optional<QString> check_central(const QByteArray& record_bytes, qsizetype at, const EntryLayout& meant,
                                                qint64 local_offset)
    {
        return first_difference("中央目录记录",
                                {{"签名", u32(record_bytes, at), CENTRAL_HEADER_SIGNATURE},
                                 {"创建版本", u16(record_bytes, at + 4), VERSION_MADE_BY},
                                 {"所需版本", u16(record_bytes, at + 6), meant.version_needed},
                                 {"通用标志", u16(record_bytes, at + 8), meant.flags, true},
                                 {"压缩方式", u16(record_bytes, at + 10), meant.method},
                                 {"修改时间", u16(record_bytes, at + 12), meant.dos_time},
                                 {"修改日期", u16(record_bytes, at + 14), meant.dos_date},
                                 {"原始大小", u32(record_bytes, at + 24), meant.uncompressed_size},
                                 {"文件名长度", u16(record_bytes, at + 28), static_cast<quint32>(meant.name.size())},
                                 {"扩展字段长度", u16(record_bytes, at + 30), static_cast<quint32>(meant.extra.size())},
                                 {"注释长度", u16(record_bytes, at + 32), 0},
                                 {"起始磁盘号", u16(record_bytes, at + 34), 0},
                                 {"内部属性", u16(record_bytes, at + 36), 0},
                                 {"外部属性", u32(record_bytes, at + 38), meant.external_attributes},
                                 {"本地文件头位置", u32(record_bytes, at + 42), static_cast<quint32>(local_offset)}});
    }

    // The local header must repeat the central record field for field.
    std::optional<QString> check_local(qint64 offset, const QByteArray& directory, qsizetype at, const QByteArray& name,
                                       const QByteArray& extra)
    {
        QByteArray local;
        if (!read(offset, LOCAL_HEADER_SIZE + name.size() + extra.size(), local))
            return QStringLiteral("的本地文件头读不出（位于 %1）").arg(offset);
        if (const auto difference = first_difference(
                "本地文件头", {{"签名", u32(local, 0), LOCAL_HEADER_SIGNATURE},
                               {"所需版本", u16(local, 4), u16(directory, at + 6)},
                               {"通用标志", u16(local, 6), u16(directory, at + 8), true},
                               {"压缩方式", u16(local, 8), u16(directory, at + 10)},
                               {"修改时间", u16(local, 10), u16(directory, at + 12)},
                               {"修改日期", u16(local, 12), u16(directory, at + 14)},
                               {"CRC-32", u32(local, 14), u32(directory, at + 16)},
                               {"压缩后大小", u32(local, 18), u32(directory, at + 20)},
                               {"原始大小", u32(local, 22), u32(directory, at + 24)},
                               {"文件名长度", u16(local, 26), static_cast<quint32>(name.size())},
                               {"扩展字段长度", u16(local, 28), static_cast<quint32>(extra.size())}}))
            return QStringLiteral("的") + *difference + QStringLiteral("（与中央目录不一致）");
        if (local.mid(LOCAL_HEADER_SIZE, name.size()) != name)
            return QStringLiteral("的本地文件头中文件名与中央目录不一致");
        if (local.mid(LOCAL_HEADER_SIZE + name.size()) != extra)
            return QStringLiteral("的本地文件头中扩展字段与中央目录不一致");
        return std::nullopt;
    }

    QFile file_;
};

// The ZIP date and time fields of a local time, as libzip fills them.
void dos_date_time(time_t modified, quint16& dos_time, quint16& dos_date)
{
    struct tm local { };
#ifdef _WIN32
    localtime_s(&local, &modified);
#else
    localtime_r(&modified, &local);
#endif
    const int year = std::max(local.tm_year, 80) + 1900 - 1980;
    dos_date = static_cast<quint16>((year << 9) + ((local.tm_mon + 1) << 5) + local.tm_mday);
    dos_time = static_cast<quint16>((local.tm_hour << 11) + (local.tm_min << 5) + (local.tm_sec >> 1));
}

} // namespace

EntryLayout planned_layout(const QString& entry_name, qint64 size, time_t modified, quint32 external_attributes,
                           bool encrypted, EntryDeflater deflater)
{
    EntryLayout layout;
    layout.name = entry_name.toUtf8();
    const bool ascii_name = std::all_of(layout.name.cbegin(), layout.name.cend(),
                                        [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    layout.version_needed = encrypted ? VERSION_AES : VERSION_DEFLATE;
    // libzip flags a name as UTF-8 only where it is not plain ASCII.
    layout.flags = static_cast<quint16>((encrypted ? FLAG_ENCRYPTED : 0)
                                        | (deflater == EntryDeflater::Libzip ? FLAG_DEFLATE_MAXIMUM : 0)
                                        | (ascii_name ? 0 : FLAG_UTF8_NAME));
    layout.method = encrypted ? METHOD_AES : METHOD_DEFLATE;
    dos_date_time(modified, layout.dos_time, layout.dos_date);
    layout.uncompressed_size = static_cast<quint32>(size);
    layout.external_attributes = external_attributes;
    if (encrypted)
        layout.extra = AES_EXTRA_FIELD;
    return layout;
}

std::optional<LayoutMismatch> check_package_layout(const QString& path, const QList<EntryLayout>& entries,
                                                   QList<StoredEntry>* stored)
{
    stored->clear();
    return LayoutReader(path).check(entries, *stored);
}
