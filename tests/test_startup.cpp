// Start-up of the program: the refusal without the AES writer, the log
// folder that cannot be used, and a normal start under the real program.
#include "app/startup/capabilities.h"
#include "app/startup/startup.h"
#include "support/core/platform_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

QString program_path()
{
    return qEnvironmentVariable("QELTO_PROGRAM");
}

QProcessEnvironment program_environment(const QString& temp_root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    set_temp_folder(env, temp_root);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

QString today_log(const QString& temp_root)
{
    return QDir(temp_root).filePath(QStringLiteral("qelto_encrypt_tool/") + log_file_name(QDate::currentDate()));
}

QString read_text(const QString& path)
{
    QFile file(path);
    // Text mode: log lines end in CR LF on Windows.
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void banner_without_aes_writer()
    {
        QString text;
        QTextStream err(&text);
        QVERIFY(refuse_without_aes_zip(Capabilities{false, true}, err));
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 5); // four lines and the final break
        QCOMPARE(lines[0], QString(60, QLatin1Char('=')));
        QCOMPARE(lines[1], QStringLiteral("  错误：未检测到 ") + aes_zip_writer_name() + QStringLiteral(" 加密库"));
        QCOMPARE(lines[2], QStringLiteral("  请运行:  ") + aes_zip_install_command());
        QCOMPARE(lines[3], QString(60, QLatin1Char('=')));
        QVERIFY(lines[4].isEmpty());
    }

    void no_banner_with_aes_writer()
    {
        QString text;
        QTextStream err(&text);
        QVERIFY(!refuse_without_aes_zip(Capabilities{true, false}, err));
        QVERIFY(text.isEmpty());
    }

    void this_build_writes_aes() { QVERIFY(detect_aes_zip()); }

    void program_starts_and_ends_when_its_window_is_closed()
    {
        if (program_path().isEmpty() || qEnvironmentVariable("QELTO_CLOSE_WINDOW").isEmpty())
            QSKIP("QELTO_PROGRAM or QELTO_CLOSE_WINDOW not set");
        QTemporaryDir tmp;
        QProcess program;
        QProcessEnvironment env = program_environment(tmp.path());
        // Closes the window once it is on screen, as its user would.
        env.insert(QStringLiteral("LD_PRELOAD"), qEnvironmentVariable("QELTO_CLOSE_WINDOW"));
        program.setProcessEnvironment(env);
        program.start(program_path(), {});
        QVERIFY(program.waitForStarted());
        QVERIFY(program.waitForFinished(20000));
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("closing the window")), qPrintable(err));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // Nothing more is logged after the start line.
        const QString log = today_log(tmp.path());
        const QStringList lines = read_text(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // The icons lie beside the program: the .ico route wins.
        QVERIFY2(lines[0].contains(QStringLiteral("[INFO] 窗口图标加载成功 (qelto.ico")), qPrintable(lines[0]));
        QVERIFY(lines[1].endsWith(QStringLiteral("[INFO] 应用程序启动完成")));
    }

    void without_the_aes_writer_main_refuses_before_any_window_and_log_line()
    {
        if (program_path().isEmpty() || qEnvironmentVariable("QELTO_WITHOUT_AES_ZIP").isEmpty())
            QSKIP("QELTO_PROGRAM or QELTO_WITHOUT_AES_ZIP not set");
        QTemporaryDir tmp;
        // A staging folder of a run that is gone: a start that got past the
        // refusal would remove it and log that.
        QProcess ended;
        ended.start(QStringLiteral("sleep"), {QStringLiteral("0.1")});
        QVERIFY(ended.waitForStarted());
        const qint64 dead = ended.processId();
        QVERIFY(ended.waitForFinished(5000));
        const QString abandoned = tmp.filePath(QStringLiteral("qelto_%1_AbCdEf").arg(dead));
        QVERIFY(QDir().mkpath(abandoned));
        QProcess program;
        QProcessEnvironment env = program_environment(tmp.path());
        env.insert(QStringLiteral("LD_PRELOAD"), qEnvironmentVariable("QELTO_WITHOUT_AES_ZIP"));
        // A window toolkit that cannot start: creating the application or
        // any window would abort the process instead of refusing.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        program.setProcessEnvironment(env);
        program.start(program_path(), {});
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QString banner;
        QTextStream expected(&banner);
        refuse_without_aes_zip(Capabilities{false, true}, expected);
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), banner);
        // The log file exists, and the refusal added nothing to it.
        QVERIFY(QFileInfo::exists(today_log(tmp.path())));
        QCOMPARE(read_text(today_log(tmp.path())), QString());
        QVERIFY(QFileInfo(abandoned).isDir());
    }

    void program_ignores_toolkit_options()
    {
        if (program_path().isEmpty())
            QSKIP("QELTO_PROGRAM not set");
        QTemporaryDir tmp;
        QProcess program;
        program.setProcessEnvironment(program_environment(tmp.path()));
        // Obeyed, the first would stop the toolkit before any window.
        program.start(program_path(),
                      {QStringLiteral("-platform"), QStringLiteral("no-such-platform"), QStringLiteral("-reverse"),
                       QStringLiteral("-style"), QStringLiteral("windows")});
        QVERIFY(program.waitForStarted());
        const QString log = today_log(tmp.path());
        QTRY_VERIFY_WITH_TIMEOUT(read_text(log).contains(QStringLiteral("应用程序启动完成"))
                                     || program.state() == QProcess::NotRunning,
                                 15000);
        const bool started = read_text(log).contains(QStringLiteral("应用程序启动完成"));
        program.terminate();
        program.waitForFinished(5000);
        QVERIFY2(started, qPrintable(QString::fromLocal8Bit(program.readAllStandardError())));
    }

    void unusable_log_folder_stops_before_any_window()
    {
        if (program_path().isEmpty())
            QSKIP("QELTO_PROGRAM not set");
        QTemporaryDir tmp;
        QFile blocker(tmp.filePath(QStringLiteral("qelto_encrypt_tool")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QProcess program;
        program.setProcessEnvironment(program_environment(tmp.path()));
        program.start(program_path(), {});
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("无法创建日志目录")), qPrintable(err));
    }

    void read_only_log_folder_stops_before_any_window()
    {
        if (program_path().isEmpty())
            QSKIP("QELTO_PROGRAM not set");
        QTemporaryDir tmp;
        const QString log_dir = tmp.filePath(QStringLiteral("qelto_encrypt_tool"));
        QVERIFY(QDir().mkpath(log_dir));
#ifdef _WIN32
        // Windows ignores the read-only attribute of a folder; that of the
        // day's log file stops the program from opening it.
        const QString log_file = QDir(log_dir).filePath(log_file_name(QDate::currentDate()));
        {
            QFile file(log_file);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::setPermissions(log_file, QFile::ReadOwner));
        const auto writable = qScopeGuard(
            [&] { QFile::setPermissions(log_file, QFile::ReadOwner | QFile::WriteOwner); });
        // Wine keeps the attribute in the Unix permissions, which do not stop root.
        if (QFile probe(log_file); probe.open(QIODevice::Append))
            QSKIP("here a read-only file can still be written (wine run by root)");
        QProcess program;
        program.setProcessEnvironment(program_environment(tmp.path()));
        program.start(program_path(), {});
        QVERIFY(program.waitForFinished(15000));
#else
        // As root, permissions do not stop a write: a read-only file system
        // does. Another user is stopped by the folder's permissions.
        const bool as_root = ::geteuid() == 0;
        if (as_root
            && QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                  QStringLiteral("ro,size=64k"), QStringLiteral("tmpfs"), log_dir})
                   != 0)
            QSKIP("this machine does not let the test mount a read-only file system");
        if (!as_root)
            QVERIFY(QFile::setPermissions(log_dir, QFile::ReadOwner | QFile::ExeOwner));
        QProcess program;
        program.setProcessEnvironment(program_environment(tmp.path()));
        program.start(program_path(), {});
        const bool finished = program.waitForFinished(15000);
        if (as_root)
            QProcess::execute(QStringLiteral("umount"), {log_dir});
        else
            QFile::setPermissions(log_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(finished);
#endif
        QCOMPARE(program.exitCode(), 1);
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("无法打开日志文件")), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
