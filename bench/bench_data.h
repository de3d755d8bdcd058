#pragma once

// The documents the benchmark packs, generated the same on every machine:
// the large set of a bid at the deadline (one 230 MB PDF, 70 %
// incompressible and 30 % text, two 10 MB docx) and a small set of three
// ordinary documents, each a real PDF or Word package around the generated
// bytes. The files carry the staged names of a real run.

#include <QString>
#include <QStringList>

#include <cstdint>

struct BenchFile {
    QString name;
    std::int64_t size;
    // Share of the file that is text; the rest is incompressible, as the
    // images and fonts of a PDF or the media of a docx are.
    double text_share;
    std::uint64_t seed;
};

QList<BenchFile> large_set();
QList<BenchFile> small_set();

// Writes the set into `folder`. Returns false with `error`.
bool generate_set(const QList<BenchFile>& files, const QString& folder, QString* error);

std::int64_t total_size(const QList<BenchFile>& files);
