// The program's log: file name, line layout, appending, threshold, details.
#include "app/startup/logging.h"
#include "app/startup/startup.h"
#include "support/core/platform_fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Exercises the log from single formatted lines up to two processes appending to one file, and
// reads the result back from disk through read_lines(). That helper drops one final newline, so a
// complete last line does not produce an extra empty entry, and it returns an empty list for a
// file that cannot be opened. The open log destination and the temp folder setting are shared by
// the whole process, so cleanup() resets both after each test. Tests that call start_logging()
// must call set_temp_folder() first, because the log folder is placed below it.
QStringList read_lines(const QString& path)
{
    QFile file(path);
    // Text mode: log lines end in CR LF on Windows.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}
} // namespace

class TestLogging : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this after each test function and data row, also when a failed check has left
    // the function early, so an open log or a redirected temp folder cannot leak into the next
    // test.
    void cleanup()
    {
        close_log_destination();
        restore_temp_folder();
    }

    void line_layout_data()
    {
        // The level travels as an int and is cast back in line_layout(), which spares registering
        // the enum as a meta type.
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("name");
        QTest::newRow("info") << static_cast<int>(LogLevel::Info) << "INFO";
        QTest::newRow("warning") << static_cast<int>(LogLevel::Warning) << "WARNING";
        QTest::newRow("error") << static_cast<int>(LogLevel::Error) << "ERROR";
        QTest::newRow("debug") << static_cast<int>(LogLevel::Debug) << "DEBUG";
    }
    void line_layout()
    {
        QFETCH(int, level);
        QFETCH(QString, name);
        // Single-digit parts and 89 ms show the zero padding: 5:6:7 and 89 must come out as
        // 05:06:07,089.
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
        QCOMPARE(format_log_line(when, static_cast<LogLevel>(level), QStringLiteral("文件生成成功: a (1 bytes)")),
                 QStringLiteral("2026-03-04 05:06:07,089 [%1] 文件生成成功: a (1 bytes)").arg(name));
    }

    void log_file_name_is_daily()
    {
        QCOMPARE(log_file_name(QDate(2026, 1, 9)), QStringLiteral("encrypt_tool_20260109.log"));
        QCOMPARE(log_file_name(QDate(2026, 12, 31)), QStringLiteral("encrypt_tool_20261231.log"));
    }

    void threshold_drops_debug_and_lines_are_written_through()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.log"));
        QVERIFY(open_log_destination(path, LogLevel::Info));
        const Logger& log = logger();
        QCOMPARE(log.name(), QStringLiteral("qelto_encrypt"));
        log.debug(QStringLiteral("不应出现"));
        // The debug line before this one lies below the Info threshold, so after this call the
        // file must hold exactly one line.
        log.info(QStringLiteral("输入验证通过"));
        // Written through: readable before the destination is closed.
        QStringList lines = read_lines(path);
        QCOMPARE(lines.size(), 1);
        static const QRegularExpression layout(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3} \\[INFO\\] 输入验证通过$"));
        QVERIFY2(layout.match(lines[0]).hasMatch(), qPrintable(lines[0]));
        log.warning(QStringLiteral("w"));
        log.error(QStringLiteral("e"));
        lines = read_lines(path);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[1].endsWith(QStringLiteral(" [WARNING] w")));
        QVERIFY(lines[2].endsWith(QStringLiteral(" [ERROR] e")));
    }

    void failure_details_follow_on_next_lines()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.log"));
        QVERIFY(open_log_destination(path, LogLevel::Info));
        // The message gets the usual prefix at ERROR level, while the details follow without one.
        // Their own line break splits them, giving three lines in total.
        logger().exception(QStringLiteral("打包异常"), QStringLiteral("first\nsecond"));
        const QStringList lines = read_lines(path);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(QStringLiteral(" [ERROR] 打包异常")));
        QCOMPARE(lines[1], QStringLiteral("first"));
        QCOMPARE(lines[2], QStringLiteral("second"));
    }

    void start_logging_appends_to_the_days_file()
    {
        QTemporaryDir tmp;
        // Missing parents of the log folder are created.
        const QString temp_root = tmp.filePath(QStringLiteral("a/b"));
        set_temp_folder(temp_root);
        const QString expected_dir = QDir(temp_root).filePath(QStringLiteral("qelto_encrypt_tool"));
        const QString expected_file = QDir(expected_dir).filePath(log_file_name(QDate::currentDate()));
        QDir().mkpath(expected_dir);
        {
            QFile earlier(expected_file);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier line\n");
        }
        QString error;
        QVERIFY2(start_logging(&error), qPrintable(error));
        QCOMPARE(log_dir_path(), expected_dir);
        logger().info(QStringLiteral("later"));
        const QStringList lines = read_lines(expected_file);
        // Two lines prove that the existing file was extended: truncating it would leave just the
        // later one.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("earlier line"));
        QVERIFY(lines[1].endsWith(QStringLiteral("[INFO] later")));
    }

    void new_log_folder_and_file_are_owner_only()
    {
#ifdef _WIN32
        QSKIP("POSIX permissions only");
#endif
        QTemporaryDir tmp;
        // The temporary folder is new and empty, so both the log folder and the file are created
        // by start_logging() and carry the permissions it gives them.
        set_temp_folder(tmp.path());
        QString error;
        QVERIFY2(start_logging(&error), qPrintable(error));
        // A mask of the group and other bits. Combined with the real permissions by &, it must
        // leave nothing, whatever the owner bits are.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther
                                                | QFileDevice::ExeOther;
        const QString log_file = QDir(log_dir_path()).filePath(log_file_name(QDate::currentDate()));
        const QFileDevice::Permissions dir_permissions = QFileInfo(log_dir_path()).permissions();
        QCOMPARE(dir_permissions & others, QFileDevice::Permissions());
        QVERIFY(dir_permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QFileDevice::Permissions file_permissions = QFileInfo(log_file).permissions();
        QCOMPARE(file_permissions & others, QFileDevice::Permissions());
        QVERIFY(file_permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(QFileInfo(log_file).exists());
    }

    // Two copies of the program write the day's log at once: every line of
    // each arrives whole, none lost or written over.
    void two_processes_share_the_log()
    {
        QTemporaryDir dir;
        const QString log_path = dir.filePath(QStringLiteral("shared.log"));
        // The helper program is looked up below the folder named by this environment variable. It
        // receives the log path, a label and the number of lines to write.
        const QString writer =
            QDir(qEnvironmentVariable("QELTO_TEST_BINARY_DIR")).filePath(QStringLiteral("tests/log_writer"));
        constexpr int LINES = 2000;
        const QStringList copies{QStringLiteral("first"), QStringLiteral("second")};
        std::vector<std::unique_ptr<QProcess>> processes;
        // Both processes are started before either is waited for, so that their writing can
        // overlap.
        for (const QString& copy : copies) {
            processes.push_back(std::make_unique<QProcess>());
            processes.back()->start(writer, {log_path, copy, QString::number(LINES)});
        }
        for (auto& process : processes) {
            QVERIFY2(process->waitForFinished(120000), qPrintable(process->errorString()));
            QCOMPARE(process->exitCode(), 0);
        }
        // The pattern is anchored at both ends and asks for exactly 200 filler characters, so a
        // line that was cut or mixed with another one does not match.
        static const QRegularExpression line_form(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} \\[INFO\\] (first|second) (\\d+) x{200}$"));
        QHash<QString, QList<int>> numbers;
        const QStringList lines = read_lines(log_path);
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = line_form.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line.left(120)));
            numbers[match.captured(1)].append(match.captured(2).toInt());
        }
        for (const QString& copy : copies) {
            // Having 2000 numbers that, once sorted, equal 0 to 1999 rules out both gaps and
            // duplicates. Sorting also means that the order of arrival is not checked.
            QList<int> written = numbers.value(copy);
            QCOMPARE(written.size(), LINES);
            std::sort(written.begin(), written.end());
            for (int number = 0; number < LINES; ++number)
                QCOMPARE(written[number], number);
        }
    }

    void log_folder_occupied_by_a_file_is_refused()
    {
        QTemporaryDir tmp;
        set_temp_folder(tmp.path());
        // An empty file takes the name the log folder needs, so the folder cannot be created and
        // start_logging() must return false with a message.
        QFile blocker(tmp.filePath(QStringLiteral("qelto_encrypt_tool")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QString error;
        QVERIFY(!start_logging(&error));
        QVERIFY2(error.contains(QStringLiteral("无法创建日志目录")), qPrintable(error));
    }
};

// Runs on a QCoreApplication without a display; none of these tests creates a widget.
QTEST_GUILESS_MAIN(TestLogging)
#include "test_logging.moc"
