#include "support/sample_data.h"

#include <QFile>

#include <array>
#include <cstring>

namespace {

// splitmix64: small, fast and the same everywhere.
std::uint64_t next_random(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

} // namespace

QByteArray sample_random_bytes(qsizetype size, std::uint64_t seed)
{
    QByteArray data(size, Qt::Uninitialized);
    std::uint64_t state = seed;
    for (qsizetype at = 0; at < size; at += 8) {
        const std::uint64_t value = next_random(state);
        std::memcpy(data.data() + at, &value, static_cast<std::size_t>(std::min<qsizetype>(8, size - at)));
    }
    return data;
}

QByteArray sample_text_bytes(qsizetype size, std::uint64_t seed)
{
    static const std::array<const char*, 16> WORDS = {
        "tender ", "bid ", "price ", "the ", "of ", "document ", "seal ", "quotation ",
        "supplier ", "and ", "project ", "item ", "total ", "delivery ", "2025 ", "contract\n"};
    QByteArray data;
    data.reserve(size + 16);
    std::uint64_t state = seed;
    while (data.size() < size) {
        const std::uint64_t value = next_random(state);
        data.append(WORDS[value % WORDS.size()]);
        if (value % 7 == 0)
            data.append(QByteArray::number(static_cast<qulonglong>(value % 100000)));
    }
    data.truncate(size);
    return data;
}

bool save_bytes(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size() && file.flush();
}
