#include "bench/bench_data.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr std::int64_t MB = 1024 * 1024; // as the program counts megabytes
constexpr std::int64_t MIN_SEGMENT = 32 * 1024;
constexpr std::int64_t MAX_SEGMENT = 512 * 1024;

class Random {
public:
    explicit Random(std::uint64_t seed)
        : state_(seed)
    {
    }
    // splitmix64: small, fast and the same everywhere.
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }

private:
    std::uint64_t state_;
};

// Pseudo-words of two to four syllables, a few thousand of them, drawn
// with a skew so that some are common and most are rare, as in prose.
class TextMaker {
public:
    explicit TextMaker(std::uint64_t seed)
        : random_(seed)
    {
        static const std::array<const char*, 24> SYLLABLES = {
            "ten",   "der", "bid", "pro", "ject", "quo", "ta",  "tion",  "sup", "pli", "er", "con",
            "tract", "de",  "li",  "ve",  "ry",   "to",  "tal", "price", "sum", "ma",  "ry", "seal"};
        for (int i = 0; i < 4096; ++i) {
            std::string word;
            const int syllables = 2 + static_cast<int>(random_.below(3));
            for (int s = 0; s < syllables; ++s)
                word += SYLLABLES[random_.below(SYLLABLES.size())];
            words_.push_back(word);
        }
    }

    void append(std::string& out, std::int64_t size)
    {
        const std::size_t target = out.size() + static_cast<std::size_t>(size);
        while (out.size() < target) {
            out += "BT /F1 10 Tf 72 ";
            out += std::to_string(random_.below(800));
            out += " Td (";
            const int count = 6 + static_cast<int>(random_.below(10));
            for (int i = 0; i < count; ++i) {
                const std::uint64_t index = random_.below(64) * random_.below(64);
                out += words_[index];
                out += i + 1 < count ? " " : "";
            }
            out += ") Tj ET\n";
        }
        out.resize(target);
    }

private:
    Random random_;
    std::vector<std::string> words_;
};

bool generate_file(const BenchFile& document, const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    Random random(document.seed);
    TextMaker text(document.seed ^ 0x5151);
    std::int64_t written = 0;
    std::int64_t text_written = 0;
    std::string segment;
    while (written < document.size) {
        const std::int64_t length = std::min<std::int64_t>(
            document.size - written, MIN_SEGMENT + static_cast<std::int64_t>(random.below(MAX_SEGMENT - MIN_SEGMENT)));
        segment.clear();
        // Text and binary streams alternate so that the text share holds
        // over every stretch of a few megabytes.
        const bool is_text = static_cast<double>(text_written)
                             < document.text_share * static_cast<double>(written + length);
        if (is_text) {
            text.append(segment, length);
            text_written += length;
        } else {
            segment.resize(static_cast<std::size_t>(length));
            for (std::size_t at = 0; at < segment.size(); at += 8) {
                const std::uint64_t value = random.next();
                std::memcpy(segment.data() + at, &value, std::min<std::size_t>(8, segment.size() - at));
            }
        }
        if (file.write(segment.data(), length) != length) {
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
            return false;
        }
        written += length;
    }
    return true;
}

} // namespace

QList<BenchFile> large_set()
{
    return {
        {QStringLiteral("ABC投标文件_盖章版.pdf"), 230 * MB, 0.30, 1},
        {QStringLiteral("ABC投标文件_可编辑版.docx"), 10 * MB, 0.10, 2},
        {QStringLiteral("投标报价一览表.docx"), 10 * MB, 0.10, 3},
    };
}

QList<BenchFile> small_set()
{
    return {
        {QStringLiteral("ABC投标文件_盖章版.pdf"), 3 * MB, 0.30, 11},
        {QStringLiteral("ABC投标文件_可编辑版.docx"), 400 * 1024, 0.10, 12},
        {QStringLiteral("投标报价一览表.docx"), 60 * 1024, 0.10, 13},
    };
}

bool generate_set(const QList<BenchFile>& files, const QString& folder, QString* error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    for (const BenchFile& file : files) {
        if (!generate_file(file, QDir(folder).filePath(file.name), error))
            return false;
    }
    return true;
}

std::int64_t total_size(const QList<BenchFile>& files)
{
    std::int64_t total = 0;
    for (const BenchFile& file : files)
        total += file.size;
    return total;
}
