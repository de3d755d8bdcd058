// Packaging runs in a process of their own (the packaging driver), watched
// from outside: the window closed mid-run, the process killed mid-run, the
// process told to end by the system mid-run (a signal on POSIX, the
// session's end on Windows), the password searched for everywhere the
// process leaves traces, and a run
// under a file-size limit (ulimit -f), whose write past the limit must fail
// like any other write (the run ends with its error box, removes libzip's
// temporary file and the staged copies) instead of SIGXFSZ killing the
// process mid-write. Two copies of the program writing one target at once,
// and runs killed at every moment followed by one more run, lose no package
// and claim none falsely.
#include "packaging/input/rules.h"
#include "support/core/document_fixtures.h"
#include "support/core/platform_fixtures.h"
#include "support/core/real_documents.h"
#include "support/window/run_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

constexpr qint64 LARGE_PDF_SIZE = 180LL * 1024 * 1024;
const QString PASSWORD = QStringLiteral("Zq9!Leak@Probe_77");
constexpr qint64 FILE_SIZE_LIMIT = 1024 * 1024;

struct Workspace {
    QTemporaryDir root;
    QString temp_root; // the driver's system temporary folder
    QString documents;
    QString target_dir;
    QString pdf, word, quote, target;

    // Real documents of about these sizes, incompressible.
    explicit Workspace(qint64 pdf_size, qint64 word_size = 64 * 1024, qint64 quote_size = 32 * 1024)
    {
        temp_root = root.filePath(QStringLiteral("tmp"));
        documents = root.filePath(QStringLiteral("docs"));
        target_dir = root.filePath(QStringLiteral("out"));
        QDir().mkpath(temp_root);
        QDir().mkpath(documents);
        QDir().mkpath(target_dir);
        pdf = QDir(documents).filePath(QStringLiteral("bid.pdf"));
        word = QDir(documents).filePath(QStringLiteral("bid.docx"));
        quote = QDir(documents).filePath(QStringLiteral("投标报价一览表.docx"));
        target = QDir(target_dir).filePath(QStringLiteral("投标文件.qelto"));
        PdfParts pdf_parts;
        pdf_parts.filler_size = pdf_size;
        pdf_parts.seed = 7;
        write_pdf(pdf, pdf_parts);
        write_docx_of_size(word, word_size, 8);
        write_docx_of_size(quote, quote_size, 9);
    }

    QStringList arguments(const QStringList& extra = {}) const
    {
        return QStringList{QStringLiteral("--company"), QStringLiteral("示例科技有限公司"),
                           QStringLiteral("--pdf"),     pdf,
                           QStringLiteral("--word"),    word,
                           QStringLiteral("--quote"),   quote,
                           QStringLiteral("--save"),    target}
               + extra;
    }

    // The driver runs on `platform`: offscreen, or the system's own where
    // the test speaks to its window as the system does.
    void start(QProcess& driver, const QStringList& extra = {},
               const QString& platform = QStringLiteral("offscreen")) const
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        driver.setProcessEnvironment(env);
        driver.start(qEnvironmentVariable("QELTO_DRIVER"), arguments(extra));
    }

    // The driver's: this workspace's temporary folder and desktop trash.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        set_temp_folder(env, temp_root);
        QDir().mkpath(trash_home());
        env.insert(QStringLiteral("XDG_DATA_HOME"), trash_home());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    QString trash_home() const { return root.filePath(QStringLiteral("data")); }

    // Every file of the trash and of the target's folder with these bytes.
    QStringList holding(const QByteArray& bytes) const
    {
        QStringList found;
        for (const QString& folder : {target_dir, QDir(trash_home()).filePath(QStringLiteral("Trash/files"))}) {
            const QDir dir(folder);
            for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
                if (read_all(dir.filePath(name)) == bytes)
                    found << dir.filePath(name);
        }
        return found;
    }
    QStringList drafts() const
    {
        return target_folder_entries().filter(QRegularExpression(QStringLiteral("^\\.qelto-draft-")));
    }

    QStringList staging_folders() const
    {
        QStringList folders = QDir(temp_root).entryList({QStringLiteral("qelto_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        folders.removeAll(QStringLiteral("qelto_encrypt_tool")); // the log folder
        return folders;
    }
    // The log the driver wrote, all days' files together.
    QString log() const
    {
        QString text;
        const QDir folder(QDir(temp_root).filePath(QStringLiteral("qelto_encrypt_tool")));
        for (const QString& name : folder.entryList({QStringLiteral("*.log")}, QDir::Files))
            text += QString::fromUtf8(read_all(folder.filePath(name)));
        return text;
    }
    // The files below `folder` that hold exactly `content`.
    static QStringList files_holding(const QString& folder, const QByteArray& content)
    {
        QStringList found;
        QDirIterator all(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            const QString path = all.next();
            if (QFileInfo(path).size() == content.size() && read_all(path) == content)
                found << path;
        }
        return found;
    }
    QStringList target_folder_entries() const
    {
        return QDir(target_dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

// Reads the driver's output until a line starting with `marker` arrives.
bool wait_for_line(QProcess& driver, const QString& marker, QStringList& seen, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout_ms) {
        while (driver.canReadLine()) {
            const QString line = QString::fromUtf8(driver.readLine()).trimmed();
            seen << line;
            if (line.startsWith(marker))
                return true;
        }
        if (driver.state() == QProcess::NotRunning)
            return false;
        driver.waitForReadyRead(50);
    }
    return false;
}

// Whether the process has ended, waiting for it up to `timeout_ms` (it
// may have ended, and been seen to, while the test waited on events).
bool finished(QProcess& process, int timeout_ms)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(timeout_ms);
}

QStringList remaining_lines(QProcess& driver)
{
    QStringList lines;
    for (const QByteArray& line : driver.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QString::fromUtf8(line).trimmed();
    return lines;
}

const QByteArray OLD_PACKAGE = "the package of an earlier run, to be replaced";

// What a run ended by the system leaves: no box after the overwrite
// question; nothing of the new package beside the target, no staged
// copies; the old package where a failed run keeps it; and the log naming
// the cause. The driver has ended, by itself or, as Windows ends it once
// the session's end is answered, by TerminateProcess.
void check_ended_by_the_system(const Workspace& space, QProcess& driver, const QString& cause)
{
    QVERIFY(driver.waitForFinished(30000));
    for (const QString& line : remaining_lines(driver))
        QVERIFY2(!line.startsWith(QStringLiteral("BOX")) || line.startsWith(QStringLiteral("BOX 确认覆盖|")),
                 qPrintable(line));
    const QString log = space.log();
    // In the trash, where the log says, or set aside beside the target where
    // the drive has no trash (wine's Recycle Bin takes no file of the tests'
    // drive): kept, once.
    const QStringList kept = Workspace::files_holding(space.root.path(), OLD_PACKAGE);
    QVERIFY2(kept.size() == 1, qPrintable(kept.join(',')));
    const QString trash_line = QStringLiteral("[INFO] 旧文件已移至回收站: ") + QDir::toNativeSeparators(space.target)
                               + QStringLiteral(" → ");
    if (const qsizetype at = log.indexOf(trash_line); at >= 0) {
        const qsizetype from = at + trash_line.size();
        const QString trashed = log.mid(from, log.indexOf(QLatin1Char('\n'), from) - from).trimmed();
        QCOMPARE(read_all(QDir::fromNativeSeparators(trashed)), OLD_PACKAGE);
    }
    QStringList beside = space.target_folder_entries();
    for (const QString& path : kept)
        beside.removeAll(QFileInfo(path).fileName());
    QVERIFY2(beside.isEmpty(), qPrintable(beside.join(',')));
    QVERIFY2(space.staging_folders().isEmpty(), qPrintable(space.staging_folders().join(',')));
    QVERIFY2(
        log.contains(QStringLiteral("[WARNING] 系统要求结束程序（") + cause + QStringLiteral("），本次生成已取消")),
        qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("文件生成成功")), qPrintable(log));
}

} // namespace

class TestRunProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("QELTO_DRIVER").isEmpty())
            QSKIP("QELTO_DRIVER not set");
    }

    void closing_the_window_mid_run_stops_it_and_leaves_nothing()
    {
        Workspace space(LARGE_PDF_SIZE);
        QProcess driver;
        space.start(driver, {QStringLiteral("--password-stdin"), QStringLiteral("--close-when-writing-ms"),
                             QStringLiteral("200")});
        QVERIFY(driver.waitForStarted());
        driver.write((PASSWORD + QLatin1Char('\n')).toUtf8());
        QStringList seen;
        QVERIFY2(wait_for_line(driver, QStringLiteral("CLOSED"), seen, 60000), qPrintable(seen.join('\n')));
        QElapsedTimer since_close;
        since_close.start();
        QVERIFY(driver.waitForFinished(10000));
        const qint64 stop_ms = since_close.elapsed();
        qInfo("the run stopped %lld ms after the window closed", stop_ms);
        QVERIFY2(stop_ms < 1000, qPrintable(QString::number(stop_ms)));
        QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(driver.exitCode(), 0);
        // The close was asked about, and answered Yes; no other box came.
        const QStringList after = remaining_lines(driver);
        for (const QString& line : after)
            QVERIFY2(!line.startsWith(QStringLiteral("BOX")) || line.startsWith(QStringLiteral("BOX 确认退出|")),
                     qPrintable(line));
        QVERIFY2(space.target_folder_entries().isEmpty(), qPrintable(space.target_folder_entries().join(',')));
        QVERIFY2(space.staging_folders().isEmpty(), qPrintable(space.staging_folders().join(',')));
    }

    void killed_mid_run_leaves_no_package_under_the_chosen_name()
    {
        Workspace space(LARGE_PDF_SIZE);
        QProcess driver;
        space.start(driver);
        QVERIFY(driver.waitForStarted());
        QStringList seen;
        QVERIFY2(wait_for_line(driver, QStringLiteral("WRITING"), seen, 60000), qPrintable(seen.join('\n')));
        QTest::qWait(300);
        driver.kill(); // SIGKILL, or TerminateProcess on Windows: no clean-up runs
        QVERIFY(driver.waitForFinished(10000));
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);

        const QStringList left = space.target_folder_entries();
        qInfo("left in the target folder: %s", qPrintable(left.join(QStringLiteral(", "))));
        qInfo("left in the temporary folder: %s", qPrintable(space.staging_folders().join(QStringLiteral(", "))));
        QVERIFY(!QFileInfo::exists(space.target));
        for (const QString& name : left)
            QVERIFY2(!name.endsWith(QStringLiteral(".qelto"), Qt::CaseInsensitive), qPrintable(name));

        // The next start of the program removes the copies the killed run left.
        QCOMPARE(space.staging_folders().size(), 1);
        QProcess program;
        program.setProcessEnvironment(space.environment());
        program.start(qEnvironmentVariable("QELTO_PROGRAM"), {});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(space.staging_folders().isEmpty(), 15000);
        program.terminate();
        program.waitForFinished(5000);
    }

    // Two copies of the program, one target, started at once or a moment
    // apart, again and again: a run that says "成功" has its package at the
    // target, or (when the other came after it and overwrote it) where the
    // other run moved it; a run the other holds off is refused with its box.
    void two_runs_on_one_target_never_claim_a_package_falsely()
    {
        Workspace space(20 * 1024 * 1024);
        const QStringList companies{QStringLiteral("甲公司"), QStringLiteral("乙公司")};
        const QStringList passwords{QStringLiteral("Alpha_111!"), QStringLiteral("Beta_222!")};
        constexpr int TRIALS = 16;
        int both_succeeded = 0;
        int refused = 0;
        int overwritten = 0;
        int false_successes = 0;
        for (int trial = 0; trial < TRIALS; ++trial) {
            QVERIFY(write_text_file(space.target, "old package"));
            QProcess drivers[2];
            for (int i = 0; i < 2; ++i) {
                QStringList arguments = space.arguments({QStringLiteral("--password-stdin")});
                arguments[1] = companies[i];
                drivers[i].setProcessEnvironment(space.environment());
                drivers[i].start(qEnvironmentVariable("QELTO_DRIVER"), arguments);
                QVERIFY(drivers[i].waitForStarted());
                drivers[i].write((passwords[i] + QLatin1Char('\n')).toUtf8());
                // Handed over now: the driver waits for it.
                QVERIFY(drivers[i].waitForBytesWritten(10000));
                // The second starts with the first or up to 0.45 s after it,
                // about the length of one run.
                if (i == 0)
                    QTest::qWait(trial % 4 * 150);
            }
            // Both read as they go: neither waits on a full pipe.
            QString last_box[2];
            QElapsedTimer both;
            both.start();
            while ((drivers[0].state() != QProcess::NotRunning || drivers[1].state() != QProcess::NotRunning)
                   && both.elapsed() < 120000) {
                for (int i = 0; i < 2; ++i) {
                    drivers[i].waitForReadyRead(10);
                    while (drivers[i].canReadLine()) {
                        const QString line = QString::fromUtf8(drivers[i].readLine()).trimmed();
                        if (line.startsWith(QStringLiteral("BOX ")))
                            last_box[i] = line;
                    }
                }
            }
            int succeeded = 0;
            bool one_at_target = false; // the package of a run that said "成功" stands at the target
            for (int i = 0; i < 2; ++i) {
                QVERIFY2(last_box[i].startsWith(QStringLiteral("BOX 成功|"))
                             || last_box[i].startsWith(QStringLiteral("BOX 注意|另一个窗口正在生成此文件")),
                         qPrintable(last_box[i]));
                if (!last_box[i].startsWith(QStringLiteral("BOX 成功|"))) {
                    ++refused;
                    continue;
                }
                ++succeeded;
                // Its package: at the target, or moved by the other run.
                bool found = false;
                QStringList candidates{space.target};
                const QDir trash(space.trash_home() + QStringLiteral("/Trash/files"));
                for (const QString& name : trash.entryList(QDir::Files))
                    candidates << trash.filePath(name);
                for (const QString& candidate : candidates) {
                    const QList<PackageEntry> entries = read_package(candidate, passwords[i]);
                    const bool at_target = candidate == space.target && entries.size() == 3;
                    one_at_target = one_at_target || at_target;
                    bool own = entries.size() == 3;
                    for (const PackageEntry& entry : entries)
                        own = own && entry.content != QByteArrayLiteral("<unopened>")
                              && (entry.name.startsWith(companies[i]) || entry.name == QUOTE_FILE_REQUIRED_NAME);
                    found = found || own;
                }
                if (found)
                    continue;
                // Nowhere: only a package the other run overwrote after it,
                // on a drive without a trash, where that run's success
                // removed the copy it had set aside.
                const bool trash_here = QDir(space.trash_home() + QStringLiteral("/Trash/files")).exists();
                if (last_box[1 - i].startsWith(QStringLiteral("BOX 成功|")) && !trash_here)
                    ++overwritten;
                else
                    ++false_successes;
            }
            if (succeeded == 2)
                ++both_succeeded;
            QVERIFY(succeeded >= 1);
            QVERIFY(one_at_target);
            QCOMPARE(space.drafts(), QStringList());
            QVERIFY(space.staging_folders().isEmpty());
        }
        qInfo("%d trials: %d with both runs succeeding one after the other (%d packages overwritten by the later "
              "one on a drive without a trash), %d runs refused, %d false successes",
              TRIALS, both_succeeded, overwritten, refused, false_successes);
        QCOMPARE(false_successes, 0);
    }

    // Runs killed at moments spread over the whole run, each replacing an
    // old package; then one more run. The old package of every killed run
    // is whole at the target, in the trash or set aside beside it, and the
    // last run leaves no draft behind.
    void killed_at_any_moment_then_one_more_run()
    {
        Workspace space(24 * 1024 * 1024);
        constexpr int TRIALS = 12;
        // One whole run first: the kills spread over its length.
        QElapsedTimer clock;
        clock.start();
        QProcess whole;
        space.start(whole);
        QVERIFY(finished(whole, 120000));
        const qint64 run_ms = clock.elapsed();
        int kept = 0;
        int finished_runs = 0;
        QList<std::pair<QByteArray, QStringList>> moved;
        for (int trial = 0; trial < TRIALS; ++trial) {
            const QByteArray old_package = "old package " + QByteArray::number(trial);
            QVERIFY(write_text_file(space.target, old_package));
            QProcess driver;
            space.start(driver);
            QVERIFY(driver.waitForStarted());
            // Up to half a run past its end.
            QTest::qWait(static_cast<int>(run_ms * 3 * (trial + 1) / (2 * TRIALS)));
            driver.kill();
            QVERIFY(finished(driver, 10000));
            const QStringList places = space.holding(old_package);
            if (read_all(space.target).startsWith("PK")) {
                // The run had published its proven package before the kill
                // (it may still have been on its way out): where the drive
                // has no trash its success may have removed the copy set
                // aside.
                ++finished_runs;
                continue;
            }
            QVERIFY2(!places.isEmpty(), qPrintable(QStringLiteral("trial %1: the old package is gone").arg(trial)));
            kept += places.isEmpty() ? 0 : 1;
            if (!places.contains(space.target))
                moved.append({old_package, places});
            qInfo("killed at %lld ms: the old package at %s; beside the target %s", run_ms * (trial + 1) / (TRIALS + 1),
                  qPrintable(places.join(", ")), qPrintable(space.target_folder_entries().join(", ")));
        }
        qInfo("left by the killed runs beside the target: %s", qPrintable(space.target_folder_entries().join(", ")));
        QProcess last;
        space.start(last);
        QVERIFY(finished(last, 120000));
        QVERIFY2(QString::fromUtf8(last.readAllStandardOutput()).contains(QStringLiteral("BOX 成功|")),
                 qPrintable(space.target_folder_entries().join(", ")));
        QCOMPARE(space.drafts(), QStringList());
        // Every old package a killed run had moved off the target is still
        // where it went (one left at the target the next trial replaced).
        for (const auto& [bytes, places] : moved)
            for (const QString& place : places)
                QCOMPARE(read_all(place), bytes);
        qInfo("%d runs killed over a run of %lld ms (%d over before the kill), the old package kept by %d", TRIALS,
              run_ms, finished_runs, kept);
        QCOMPARE(kept + finished_runs, TRIALS);
    }

    // A logout, a shutdown, a kill or Ctrl+C while the package is written
    // or read back ends the run as the close question's Yes does.
    void terminated_mid_run_ends_it_cleanly_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("moment"); // the driver's line when the signal is sent
#ifdef _WIN32
        QSKIP("POSIX signals; Windows ends a session with WM_ENDSESSION");
#else
        QTest::newRow("SIGTERM while writing") << int(SIGTERM) << "SIGTERM"
                                               << "WRITING";
        QTest::newRow("SIGTERM during the read-back") << int(SIGTERM) << "SIGTERM"
                                                      << "CHECKING";
        QTest::newRow("SIGINT while writing") << int(SIGINT) << "SIGINT"
                                              << "WRITING";
        QTest::newRow("SIGHUP during the read-back") << int(SIGHUP) << "SIGHUP"
                                                     << "CHECKING";
#endif
    }
    void terminated_mid_run_ends_it_cleanly()
    {
#ifndef _WIN32
        QFETCH(int, signal_number);
        QFETCH(QString, cause);
        QFETCH(QString, moment);
        Workspace space(LARGE_PDF_SIZE);
        QVERIFY(write_text_file(space.target, OLD_PACKAGE));
        QProcess driver;
        space.start(driver, {QStringLiteral("--password-stdin")});
        QVERIFY(driver.waitForStarted());
        driver.write((PASSWORD + QLatin1Char('\n')).toUtf8());
        QStringList seen;
        QVERIFY2(wait_for_line(driver, moment, seen, 60000), qPrintable(seen.join('\n')));
        QCOMPARE(::kill(static_cast<pid_t>(driver.processId()), signal_number), 0);
        check_ended_by_the_system(space, driver, cause);
        QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(driver.exitCode(), 0);
#endif
    }

    // Windows ends the session while the package is written or read back:
    // the run has stopped and removed its files by the time the window has
    // answered WM_ENDSESSION, after which Windows ends the process at once.
    void session_end_mid_run_ends_it_cleanly_data()
    {
        QTest::addColumn<QString>("moment"); // the driver's line when the session ends
#ifndef _WIN32
        QSKIP("Windows' session end; POSIX ends a session with a signal");
#else
        QTest::newRow("while writing") << "WRITING";
        QTest::newRow("during the read-back") << "CHECKING";
#endif
    }
    void session_end_mid_run_ends_it_cleanly()
    {
#ifdef _WIN32
        QFETCH(QString, moment);
        Workspace space(LARGE_PDF_SIZE);
        QVERIFY(write_text_file(space.target, OLD_PACKAGE));
        QProcess driver;
        space.start(driver, {QStringLiteral("--password-stdin")}, QStringLiteral("windows"));
        QVERIFY(driver.waitForStarted());
        driver.write((PASSWORD + QLatin1Char('\n')).toUtf8());
        QStringList seen;
        QVERIFY2(wait_for_line(driver, QStringLiteral("WINDOW "), seen, 60000), qPrintable(seen.join('\n')));
        const auto window = reinterpret_cast<HWND>(seen.last().mid(7).toULongLong());
        QVERIFY2(wait_for_line(driver, moment, seen, 60000), qPrintable(seen.join('\n')));
        QVERIFY2(IsWindow(window), qPrintable(seen.join('\n')));
        // Asked first, as Windows asks every window; it may end.
        QCOMPARE(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), LRESULT(TRUE));
        SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        driver.kill();
        check_ended_by_the_system(space, driver, QStringLiteral("注销"));
#endif
    }

    void password_appears_nowhere_but_encrypted()
    {
        Workspace space(256 * 1024);
        QProcess driver;
        space.start(driver, {QStringLiteral("--password-stdin")});
        QVERIFY(driver.waitForStarted());
        const QByteArray secret = PASSWORD.toUtf8();
        driver.write(secret + '\n');
        QStringList seen;
        QVERIFY2(wait_for_line(driver, QStringLiteral("WRITING"), seen, 60000), qPrintable(seen.join('\n')));
        // The command line, while the process runs.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(driver.processId()));
        if (cmdline.open(QIODevice::ReadOnly))
            QVERIFY(!cmdline.readAll().contains(secret));
        QVERIFY(wait_for_line(driver, QStringLiteral("EXIT"), seen, 60000));
        QVERIFY2(seen.join('\n').contains(QStringLiteral("BOX 成功")), qPrintable(seen.join('\n')));
        QVERIFY(!seen.join('\n').toUtf8().contains(secret));
        QVERIFY(QFileInfo(space.target).isFile());

        // Every file the run left: the log, the temporary folder, the package.
        int files = 0;
        QDirIterator all(space.root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            const QString path = all.next();
            ++files;
            QVERIFY2(!read_all(path).contains(secret), qPrintable(path));
        }
        QVERIFY(files >= 5); // three documents, the package, the log
        QVERIFY(space.staging_folders().isEmpty());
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
#ifdef _WIN32
        QSKIP("file-size limits and SIGXFSZ are POSIX's");
#else
        QFETCH(qint64, pdf_size);
        QFETCH(bool, encrypted);
        QFETCH(bool, written);
        Workspace space(pdf_size, 300 * 1024, 200 * 1024);
        QVERIFY(space.root.isValid());

        QProcess driver;
        // The limit is the child's alone, and so is SIGXFSZ's default
        // action, whatever this process inherited: only the program's own
        // start-up may keep the signal from killing it.
        driver.setChildProcessModifier([] {
            const rlimit limit{static_cast<rlim_t>(FILE_SIZE_LIMIT), static_cast<rlim_t>(FILE_SIZE_LIMIT)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_DFL);
            sigset_t file_size_signal;
            sigemptyset(&file_size_signal);
            sigaddset(&file_size_signal, SIGXFSZ);
            ::sigprocmask(SIG_UNBLOCK, &file_size_signal, nullptr);
        });
        space.start(driver, encrypted ? QStringList{QStringLiteral("--password-stdin")} : QStringList{});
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

QTEST_GUILESS_MAIN(TestRunProcess)
#include "test_run_process.moc"
