// The room a run asks for before anything is removed or staged. Bid
// documents are compressed already, so their package is no smaller than
// they are: the room asked for the package holds a real one of documents
// Deflate cannot shrink, and a drive short of it, of the room for the
// staged copies, or of both on one drive, is named with the sizes.
#include "packaging/archive_writer.h"
#include "packaging/common/shown_path.h"
#include "packaging/input/size_format.h"
#include "packaging/target/free_space.h"
#include "support/core/document_fixtures.h"
#include "support/core/small_drive.h"
#include "support/core/writer_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(ArchiveCodec)

class TestFreeSpace : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(folders_.renew()); }

    void package_fits_the_room_asked_for_it_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<ArchiveCodec>("codec");
        QTest::newRow("encrypted, parallel") << true << ArchiveCodec::Parallel;
        QTest::newRow("encrypted, libzip") << true << ArchiveCodec::Libzip;
        QTest::newRow("plain, parallel") << false << ArchiveCodec::Parallel;
        QTest::newRow("plain, libzip") << false << ArchiveCodec::Libzip;
    }
    void package_fits_the_room_asked_for_it()
    {
        QFETCH(bool, encrypted);
        QFETCH(ArchiveCodec, codec);
        ArchiveOptions options;
        options.codec = codec;
        const QList<qint64> sizes{3 << 20, 700 << 10, 1};
        qint64 documents = 0;
        for (int i = 0; i < sizes.size(); ++i) {
            QVERIFY(write_random_file(folders_.staged(QStringLiteral("文件%1.pdf").arg(i)), sizes[i], 40 + i));
            documents += sizes[i];
        }
        const Secret password = Secret::from_text(QStringLiteral("Abc123"));
        Failure failure;
        const bool written = encrypted
                                 ? write_encrypted_archive(folders_.save_path(), folders_.staging(), password, {},
                                                           options, &failure)
                                 : write_plain_archive(folders_.save_path(), folders_.staging(), {}, options, &failure);
        QVERIFY2(written, qPrintable(failure.description));
        const qint64 package = QFileInfo(folders_.save_path()).size();
        // Random bytes do not shrink: the documents' own size is the least
        // the package takes, and the room asked for covers what it takes.
        QVERIFY2(package >= documents, qPrintable(QString::number(package)));
        QVERIFY2(package <= package_room(documents),
                 qPrintable(QStringLiteral("%1 > %2").arg(package).arg(package_room(documents))));
    }

    // A drive of 4 MiB; the documents' size is a share of what it has free,
    // less some bytes.
    void drive_short_of_room_is_named_data()
    {
        QTest::addColumn<bool>("temp_on_drive");
        QTest::addColumn<bool>("target_on_drive");
        QTest::addColumn<double>("share");
        QTest::addColumn<qint64>("less");
        QTest::addColumn<bool>("short_of_room");
        QTest::newRow("the package's drive, room for the documents alone")
            << false << true << 1.0 << qint64(512 << 10) << true;
        QTest::newRow("the package's drive, room for the package")
            << false << true << 1.0 << qint64(1536 << 10) << false;
        QTest::newRow("the staging drive, room for the documents alone")
            << true << false << 1.0 << qint64(512 << 10) << true;
        QTest::newRow("the staging drive, room for the copies") << true << false << 1.0 << qint64(1536 << 10) << false;
        QTest::newRow("both on one drive, room for either alone") << true << true << 0.5 << qint64(0) << true;
    }
    void drive_short_of_room_is_named()
    {
        QFETCH(bool, temp_on_drive);
        QFETCH(bool, target_on_drive);
        QFETCH(double, share);
        QFETCH(qint64, less);
        QFETCH(bool, short_of_room);
        const SmallDrive drive(folders_.work_path(QStringLiteral("小盘")), QStringLiteral("size=4m"));
        if (!drive.mounted())
            QSKIP("no small drive can be mounted here");
        const QString drive_folder = drive.folder();
        const qint64 available = QStorageInfo(drive_folder).bytesAvailable();
        const qint64 documents = static_cast<qint64>(static_cast<double>(available) * share) - less;
        const QString temp_folder = temp_on_drive ? drive_folder : folders_.staging();
        const QString target_folder = target_on_drive ? drive_folder : folders_.out();

        const QString shortage = free_space_shortage(temp_folder, target_folder, documents);
        if (!short_of_room) {
            QVERIFY2(shortage.isEmpty(), qPrintable(shortage));
            return;
        }
        const qint64 needed = (temp_on_drive ? staging_room(documents) : 0)
                              + (target_on_drive ? package_room(documents) : 0);
        QVERIFY(needed > documents);
        QCOMPARE(shortage,
                 QStringLiteral("磁盘空间不足：%1 所在的磁盘只剩 %2 MB，至少需要 %3 MB。\n请清理磁盘后重试。")
                     .arg(shown_path(drive_folder), format_megabytes(available, 1), format_megabytes(needed, 1)));
        if (temp_on_drive && target_on_drive) {
            // Either alone would fit: only the two together are too much.
            QVERIFY(free_space_shortage(drive_folder, folders_.out(), documents).isEmpty());
            QVERIFY(free_space_shortage(folders_.staging(), drive_folder, documents).isEmpty());
        }
    }

private:
    WriterFolders folders_;
};

QTEST_GUILESS_MAIN(TestFreeSpace)
#include "test_free_space.moc"
