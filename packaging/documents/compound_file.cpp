#include "packaging/documents/compound_file.h"

#include <QFile>
#include <QtEndian>

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr std::array<unsigned char, 8> SIGNATURE = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr qint64 HEADER_SIZE = 512;
constexpr int HEADER_DIFAT_ENTRIES = 109;
constexpr quint32 LAST_REGULAR_SECTOR = 0xFFFFFFFA; // above it: end of chain, free, FAT or DIFAT marks
constexpr int DIRECTORY_ENTRY_SIZE = 128;
constexpr int STREAM_OBJECT = 2;

quint32 u32_at(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

quint16 u16_at(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

// Reads only the header and the sectors that lead to the directory: the
// FAT sectors on the way and the directory itself, never the streams.
class CompoundFile {
public:
    explicit CompoundFile(const QString& path)
        : file_(path)
    {
    }

    bool open()
    {
        if (!file_.open(QIODevice::ReadOnly))
            return false;
        header_ = file_.read(HEADER_SIZE);
        if (header_.size() != HEADER_SIZE || std::memcmp(header_.constData(), SIGNATURE.data(), SIGNATURE.size()) != 0)
            return false;
        const quint16 sector_shift = u16_at(header_, 0x1E);
        if (sector_shift != 9 && sector_shift != 12)
            return false;
        sector_size_ = 1 << sector_shift;
        // Every chain is bounded by the number of sectors the file can hold,
        // so a looping chain in a damaged file ends.
        max_sectors_ = static_cast<quint32>(file_.size() / sector_size_);
        return read_difat();
    }

    // Whether the directory names a stream so, without regard to case as
    // the format compares names.
    bool has_stream(const QString& name)
    {
        quint32 sector = u32_at(header_, 0x30);
        for (quint32 visited = 0; sector <= LAST_REGULAR_SECTOR && visited < max_sectors_; ++visited) {
            const QByteArray entries = read_sector(sector);
            if (entries.isEmpty())
                return false;
            for (int offset = 0; offset + DIRECTORY_ENTRY_SIZE <= entries.size(); offset += DIRECTORY_ENTRY_SIZE) {
                const int name_bytes = u16_at(entries, offset + 0x40);
                const int type = static_cast<unsigned char>(entries.at(offset + 0x42));
                if (type != STREAM_OBJECT || name_bytes < 2 || name_bytes > 64)
                    continue;
                // The length counts the terminating null.
                const QString entry_name = QString::fromUtf16(
                    reinterpret_cast<const char16_t*>(entries.constData() + offset), name_bytes / 2 - 1);
                if (entry_name.compare(name, Qt::CaseInsensitive) == 0)
                    return true;
            }
            if (!next_sector(sector, &sector))
                return false;
        }
        return false;
    }

private:
    bool read_difat()
    {
        for (int i = 0; i < HEADER_DIFAT_ENTRIES; ++i)
            fat_sectors_.push_back(u32_at(header_, 0x4C + 4 * i));
        quint32 sector = u32_at(header_, 0x44);
        const int per_sector = sector_size_ / 4 - 1; // the last entry links the next DIFAT sector
        for (quint32 visited = 0; sector <= LAST_REGULAR_SECTOR && visited < max_sectors_; ++visited) {
            const QByteArray difat = read_sector(sector);
            if (difat.isEmpty())
                return false;
            for (int i = 0; i < per_sector; ++i)
                fat_sectors_.push_back(u32_at(difat, 4 * i));
            sector = u32_at(difat, 4 * per_sector);
        }
        return true;
    }

    bool next_sector(quint32 sector, quint32* next)
    {
        const quint32 per_sector = static_cast<quint32>(sector_size_ / 4);
        const quint32 index = sector / per_sector;
        if (index >= fat_sectors_.size() || fat_sectors_[index] > LAST_REGULAR_SECTOR)
            return false;
        const QByteArray fat = read_sector(fat_sectors_[index]);
        if (fat.isEmpty())
            return false;
        *next = u32_at(fat, static_cast<int>(4 * (sector % per_sector)));
        return true;
    }

    QByteArray read_sector(quint32 sector)
    {
        // Sector n starts after the header's sector.
        if (!file_.seek((static_cast<qint64>(sector) + 1) * sector_size_))
            return {};
        QByteArray bytes = file_.read(sector_size_);
        return bytes.size() == sector_size_ ? bytes : QByteArray();
    }

    QFile file_;
    QByteArray header_;
    int sector_size_ = 512;
    quint32 max_sectors_ = 0;
    std::vector<quint32> fat_sectors_;
};

} // namespace

CompoundFileKind sniff_compound_file(const QString& path)
{
    CompoundFile file(path);
    if (!file.open())
        return CompoundFileKind::not_compound;
    return file.has_stream(QStringLiteral("EncryptionInfo")) ? CompoundFileKind::encrypted : CompoundFileKind::other;
}
