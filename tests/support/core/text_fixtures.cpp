#include "support/core/text_fixtures.h"

#include <array>

namespace {

// splitmix64: small, fast and the same everywhere.
quint64 next_random(quint64& state)
{
    quint64 z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

} // namespace

QByteArray text_bytes(qint64 size, quint64 seed)
{
    static const std::array<const char*, 16> WORDS = {
        "tender ",   "bid ", "price ",   "the ",  "of ",    "document ", "seal ", "quotation ",
        "supplier ", "and ", "project ", "item ", "total ", "delivery ", "2025 ", "contract\n"};
    QByteArray data;
    data.reserve(size + 16);
    quint64 state = seed;
    while (data.size() < size) {
        const quint64 value = next_random(state);
        data.append(WORDS[value % WORDS.size()]);
        if (value % 7 == 0)
            data.append(QByteArray::number(value % 100000));
    }
    data.truncate(size);
    return data;
}
