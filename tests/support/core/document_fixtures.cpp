#include "document_fixtures.h"

#include <QFile>

namespace {
quint64 next_random(quint64& state)
{
    // xorshift64*: fast and fixed for a seed, so fixtures are reproducible.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
}
} // namespace

QByteArray random_bytes(qint64 size, quint64 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint64 state = seed ? seed : 1;
    for (qint64 i = 0; i < size; i += 8) {
        const quint64 value = next_random(state);
        for (qint64 j = 0; j < 8 && i + j < size; ++j)
            bytes[i + j] = static_cast<char>(value >> (8 * j));
    }
    return bytes;
}

bool write_random_file(const QString& path, qint64 size, quint64 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    constexpr qint64 CHUNK = 4 << 20;
    quint64 chunk_seed = seed;
    for (qint64 written = 0; written < size; written += CHUNK) {
        const QByteArray chunk = random_bytes(qMin(CHUNK, size - written), ++chunk_seed);
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

bool write_text_file(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool write_sparse_file(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
}

QByteArray repeated_text(const QString& line, qsizetype size)
{
    const QByteArray bytes = line.toUtf8();
    QByteArray text;
    while (text.size() < size)
        text += bytes;
    text.truncate(size);
    return text;
}

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
