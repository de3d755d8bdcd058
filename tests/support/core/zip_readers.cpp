#include "support/core/zip_readers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

namespace {

constexpr int READER_TIMEOUT_MS = 120000;

ReaderResult run_reader(const QString& program, const QStringList& arguments)
{
    ReaderResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // No terminal to ask for a password: a missing one must fail, not wait.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted())
        return result;
    result.started = true;
    if (!process.waitForFinished(READER_TIMEOUT_MS)) {
        process.kill();
        process.waitForFinished();
        result.output = QString::fromLocal8Bit(process.readAll());
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return result;
}

quint16 u16(const QByteArray& data, qsizetype at)
{
    return static_cast<quint16>(static_cast<quint8>(data[at]) | static_cast<quint8>(data[at + 1]) << 8);
}

quint32 u32(const QByteArray& data, qsizetype at)
{
    return static_cast<quint32>(u16(data, at)) | static_cast<quint32>(u16(data, at + 2)) << 16;
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

std::optional<AesExtraField> find_aes_field(const QByteArray& extra)
{
    qsizetype at = 0;
    while (at + 4 <= extra.size()) {
        const quint16 id = u16(extra, at);
        const quint16 size = u16(extra, at + 2);
        if (at + 4 + size > extra.size())
            break;
        if (id == 0x9901 && size >= 7 && extra.mid(at + 6, 2) == "AE") {
            AesExtraField field;
            field.vendor_version = u16(extra, at + 4);
            field.strength = static_cast<quint8>(extra[at + 8]);
            field.actual_method = u16(extra, at + 9);
            return field;
        }
        at += 4 + size;
    }
    return std::nullopt;
}

bool read_local_header(const QByteArray& data, ZipEntryHeaders& entry, QString* error)
{
    const qsizetype at = entry.local_offset;
    if (at + 30 > data.size() || u32(data, at) != 0x04034b50)
        return fail(error, QStringLiteral("no local header at %1").arg(at));
    entry.local_flags = u16(data, at + 6);
    entry.local_method = u16(data, at + 8);
    entry.local_crc = u32(data, at + 14);
    const quint16 name_length = u16(data, at + 26);
    const quint16 extra_length = u16(data, at + 28);
    if (at + 30 + name_length + extra_length > data.size())
        return fail(error, QStringLiteral("local name beyond the end at %1").arg(at));
    entry.local_name = data.mid(at + 30, name_length);
    entry.local_aes = find_aes_field(data.mid(at + 30 + name_length, extra_length));
    entry.data_offset = static_cast<quint32>(at + 30 + name_length + extra_length);
    return true;
}

} // namespace

ReaderResult extract_with_7z(const QString& archive, const QString& target_dir, const QString& password)
{
    return run_reader(QStringLiteral("7z"),
                      {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-o") + target_dir,
                       QStringLiteral("-p") + password, archive});
}

ReaderResult extract_with_bsdtar(const QString& archive, const QString& target_dir, const QString& password)
{
    QStringList arguments{QStringLiteral("-xf"), archive, QStringLiteral("-C"), target_dir};
    if (!password.isEmpty())
        arguments << QStringLiteral("--passphrase") << password;
    return run_reader(QStringLiteral("bsdtar"), arguments);
}

ReaderResult test_with_7z(const QString& archive, const QString& password)
{
    return run_reader(QStringLiteral("7z"), {QStringLiteral("t"), QStringLiteral("-p") + password, archive});
}

ReaderResult list_with_bsdtar(const QString& archive)
{
    return run_reader(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), archive});
}

std::optional<ZipHeaders> read_zip_headers(const QString& archive, QString* error)
{
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, file.errorString());
        return std::nullopt;
    }
    const QByteArray data = file.readAll();

    // The end record is the last 22 bytes when there is no archive comment,
    // otherwise up to 64 KiB earlier.
    qsizetype end = -1;
    for (qsizetype at = data.size() - 22; at >= 0 && at >= data.size() - 22 - 0xFFFF; --at) {
        if (u32(data, at) == 0x06054b50 && at + 22 + u16(data, at + 20) == data.size()) {
            end = at;
            break;
        }
    }
    if (end < 0) {
        fail(error, QStringLiteral("no end of central directory record"));
        return std::nullopt;
    }

    ZipHeaders headers;
    headers.entry_count = u16(data, end + 10);
    headers.archive_comment_length = u16(data, end + 20);
    const quint32 directory_size = u32(data, end + 12);
    const quint32 directory_offset = u32(data, end + 16);
    if (u16(data, end + 4) != 0 || u16(data, end + 6) != 0 || u16(data, end + 8) != headers.entry_count
        || qsizetype(directory_offset) + directory_size != end) {
        fail(error, QStringLiteral("inconsistent end of central directory record"));
        return std::nullopt;
    }

    qsizetype at = directory_offset;
    for (quint16 i = 0; i < headers.entry_count; ++i) {
        if (at + 46 > end || u32(data, at) != 0x02014b50) {
            fail(error, QStringLiteral("central directory entry %1 missing").arg(i));
            return std::nullopt;
        }
        ZipEntryHeaders entry;
        entry.flags = u16(data, at + 8);
        entry.method = u16(data, at + 10);
        entry.dos_time = u16(data, at + 12);
        entry.dos_date = u16(data, at + 14);
        entry.crc = u32(data, at + 16);
        entry.compressed_size = u32(data, at + 20);
        entry.uncompressed_size = u32(data, at + 24);
        const quint16 name_length = u16(data, at + 28);
        const quint16 extra_length = u16(data, at + 30);
        entry.comment_length = u16(data, at + 32);
        entry.external_attributes = u32(data, at + 38);
        entry.local_offset = u32(data, at + 42);
        const qsizetype next = at + 46 + name_length + extra_length + entry.comment_length;
        if (next > end) {
            fail(error, QStringLiteral("central directory entry %1 runs past its end").arg(i));
            return std::nullopt;
        }
        entry.name = data.mid(at + 46, name_length);
        entry.aes = find_aes_field(data.mid(at + 46 + name_length, extra_length));
        if (!read_local_header(data, entry, error))
            return std::nullopt;
        headers.entries.append(entry);
        at = next;
    }
    if (at != end) {
        fail(error, QStringLiteral("central directory size does not match its entries"));
        return std::nullopt;
    }
    return headers;
}

QStringList files_under(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext())
        files.append(base.relativeFilePath(it.next()));
    files.sort();
    return files;
}
