#include "support/core/codec_rows.h"

#include <QtTest>

void add_codec_rows()
{
    QTest::addColumn<ArchiveCodec>("codec");
    QTest::addColumn<int>("threads");
    QTest::newRow("libzip") << ArchiveCodec::Libzip << 0;
    QTest::newRow("parallel") << ArchiveCodec::Parallel << 0;
    QTest::newRow("parallel, one thread") << ArchiveCodec::Parallel << 1;
}

ArchiveOptions global_codec_options()
{
    QFETCH_GLOBAL(ArchiveCodec, codec);
    QFETCH_GLOBAL(int, threads);
    ArchiveOptions options;
    options.codec = codec;
    options.threads = threads;
    return options;
}
