// A packaging run under a file-size limit (ulimit -f), in the packaging
// driver's own process: each staged copy fits under the limit, the package
// does not. The write past the limit must fail like any other write (the
// run ends with its error box, removes libzip's temporary file and the
// staged copies) instead of SIGXFSZ killing the process mid-write.
#include "support/document_fixtures.h"
#include "support/platform_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

constexpr qint64 LIMIT = 1024 * 1024;
const QString PASSWORD = QStringLiteral("Zq9!Limit@Probe_42");

struct Workspace {
    QTemporaryDir root;
    QString temp_root; // the driver's system temporary folder, fresh
    QString target_dir;
    QString pdf, word, quote, target;

    // Incompressible documents of these sizes.
    Workspace(qint64 pdf_size, qint64 word_size, qint64 quote_size)
    {
        temp_root = root.filePath(QStringLiteral("tmp"));
        const QString documents = root.filePath(QStringLiteral("docs"));
        target_dir = root.filePath(QStringLiteral("out"));
        QDir().mkpath(temp_root);
        QDir().mkpath(documents);
        QDir().mkpath(target_dir);
        pdf = QDir(documents).filePath(QStringLiteral("bid.pdf"));
        word = QDir(documents).filePath(QStringLiteral("bid.docx"));
        quote = QDir(documents).filePath(QStringLiteral("投标报价一览表.docx"));
        target = QDir(target_dir).filePath(QStringLiteral("投标文件.qelto"));
        write_random_file(pdf, pdf_size, 31);
        write_random_file(word, word_size, 32);
        write_random_file(quote, quote_size, 33);
    }

    QStringList staging_folders() const
    {
        QStringList folders = QDir(temp_root).entryList({QStringLiteral("qelto_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        folders.removeAll(QStringLiteral("qelto_encrypt_tool")); // the log folder
        return folders;
    }
    QStringList target_folder_entries() const
    {
        return QDir(target_dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

} // namespace

class TestFileSizeLimit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
#ifdef _WIN32
        QSKIP("file-size limits and SIGXFSZ are POSIX's");
#endif
        if (qEnvironmentVariable("QELTO_DRIVER").isEmpty())
            QSKIP("QELTO_DRIVER not set");
    }

    void a_package_past_the_limit_is_a_write_failure_data()
    {
        QTest::addColumn<qint64>("pdf_size");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("written");
        // 600 + 300 + 200 KiB: every copy fits under 1 MiB, the package not.
        QTest::newRow("past the limit, plain") << qint64(600 * 1024) << false << false;
        QTest::newRow("past the limit, encrypted") << qint64(600 * 1024) << true << false;
        // 100 + 300 + 200 KiB: the limit alone stops nothing.
        QTest::newRow("under the limit") << qint64(100 * 1024) << true << true;
    }
    void a_package_past_the_limit_is_a_write_failure()
    {
#ifndef _WIN32
        QFETCH(qint64, pdf_size);
        QFETCH(bool, encrypted);
        QFETCH(bool, written);
        Workspace space(pdf_size, 300 * 1024, 200 * 1024);
        QVERIFY(space.root.isValid());

        QProcess driver;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        set_temp_folder(env, space.temp_root);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        driver.setProcessEnvironment(env);
        // The limit is the child's alone, and so is SIGXFSZ's default
        // action, whatever this process inherited: only the program's own
        // start-up may keep the signal from killing it.
        driver.setChildProcessModifier([] {
            const rlimit limit{static_cast<rlim_t>(LIMIT), static_cast<rlim_t>(LIMIT)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_DFL);
            sigset_t file_size_signal;
            sigemptyset(&file_size_signal);
            sigaddset(&file_size_signal, SIGXFSZ);
            ::sigprocmask(SIG_UNBLOCK, &file_size_signal, nullptr);
        });
        QStringList arguments{QStringLiteral("--company"), QStringLiteral("示例科技有限公司"),
                              QStringLiteral("--pdf"),     space.pdf,
                              QStringLiteral("--word"),    space.word,
                              QStringLiteral("--quote"),   space.quote,
                              QStringLiteral("--save"),    space.target};
        if (encrypted)
            arguments << QStringLiteral("--password-stdin");
        driver.start(qEnvironmentVariable("QELTO_DRIVER"), arguments);
        QVERIFY(driver.waitForStarted());
        if (encrypted)
            driver.write((PASSWORD + QLatin1Char('\n')).toUtf8());
        QVERIFY(driver.waitForFinished(60000));
        const QString output = QString::fromUtf8(driver.readAllStandardOutput());

        QVERIFY2(driver.exitStatus() == QProcess::NormalExit,
                 qPrintable(QStringLiteral("the driver was killed by a signal\n") + output));
        QCOMPARE(driver.exitCode(), 0);
        if (written) {
            QVERIFY2(output.contains(QStringLiteral("BOX 成功")), qPrintable(output));
            QCOMPARE(space.target_folder_entries(), QStringList{QFileInfo(space.target).fileName()});
        } else {
            QVERIFY2(output.contains(QStringLiteral("|文件生成失败，请查看日志。")), qPrintable(output));
            QVERIFY2(space.target_folder_entries().isEmpty(), qPrintable(space.target_folder_entries().join(',')));
        }
        QVERIFY2(space.staging_folders().isEmpty(), qPrintable(space.staging_folders().join(',')));
#endif
    }
};

QTEST_GUILESS_MAIN(TestFileSizeLimit)
#include "test_file_size_limit.moc"
