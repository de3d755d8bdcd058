// Drives one packaging run of the real window in a process of its own, for
// tests that must watch the process from outside: closing the window mid-run,
// killing the process, searching its command line for the password.
//
//   packaging_driver --company NAME --pdf PATH --word PATH [--quote PATH]
//                    --save PATH [--bid-auction] [--password-stdin]
//                    [--close-when-writing-ms N] [--report-ui-gap]
//                    [--report-run-time]
//
// The password, when wanted, comes as the first line of standard input so
// that it never stands on a command line. Every box the run shows is printed
// as "BOX <title>|<text>"; "WRITING" when the archive writer starts, "CLOSED"
// when the driver closes the window; with --report-ui-gap, the longest time
// the UI event loop went without a turn during the run ("UI_GAP_MAX_MS n"),
// measured by a 10 ms timer's lateness; with --report-run-time, before
// every box, the milliseconds since the Generate button's handler began
// ("BOX_AT_MS n").
#include "app/encrypted_packer_app.h"
#include "app/startup.h"
#include "support/app_internals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class AnsweringDialogs final : public DialogService {
public:
    explicit AnsweringDialogs(QString save_path)
        : save_path_(std::move(save_path))
    {
    }
    // Started when the run begins: each box then says when it came.
    QElapsedTimer run_clock;
    void warning(QWidget*, const QString& title, const QString& text) override { show(title, text); }
    void error(QWidget*, const QString& title, const QString& text) override { show(title, text); }
    void information(QWidget*, const QString& title, const QString& text) override { show(title, text); }
    bool question(QWidget*, const QString& title, const QString& text) override
    {
        show(title, text);
        return true;
    }
    QString open_file(QWidget*, const QString&, const QString&) override { return QString(); }
    QString save_file(QWidget*, const QString&, const QString&, const QStringList&, const QString&) override
    {
        return save_path_;
    }

private:
    void show(const QString& title, const QString& text) const
    {
        if (run_clock.isValid())
            say(QStringLiteral("BOX_AT_MS %1").arg(run_clock.elapsed()));
        QString flat = text;
        flat.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        say(QStringLiteral("BOX ") + title + QLatin1Char('|') + flat);
    }
    QString save_path_;
};

} // namespace

int main(int argc, char** argv)
{
    fail_writes_past_size_limit();
    QString log_error;
    if (!start_logging(&log_error)) {
        std::fputs(log_error.toUtf8().constData(), stderr);
        return 1;
    }
    detect_capabilities();

    QApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption company({QStringLiteral("company")}, QString(), QStringLiteral("name"));
    const QCommandLineOption pdf({QStringLiteral("pdf")}, QString(), QStringLiteral("path"));
    const QCommandLineOption word({QStringLiteral("word")}, QString(), QStringLiteral("path"));
    const QCommandLineOption quote({QStringLiteral("quote")}, QString(), QStringLiteral("path"));
    const QCommandLineOption save({QStringLiteral("save")}, QString(), QStringLiteral("path"));
    const QCommandLineOption bid_auction({QStringLiteral("bid-auction")});
    const QCommandLineOption password_stdin({QStringLiteral("password-stdin")});
    const QCommandLineOption close_ms({QStringLiteral("close-when-writing-ms")}, QString(), QStringLiteral("ms"));
    const QCommandLineOption report_gap({QStringLiteral("report-ui-gap")});
    const QCommandLineOption report_run_time({QStringLiteral("report-run-time")});
    parser.addOptions(
        {company, pdf, word, quote, save, bid_auction, password_stdin, close_ms, report_gap, report_run_time});
    parser.process(application);

    AnsweringDialogs dialogs(parser.value(save));
    QWidget root;
    AppEnvironment environment;
    environment.dialogs = &dialogs;
    EncryptedPackerApp packer(&root, environment);
    root.show();

    internals(packer).supplier_name.set(parser.value(company));
    internals(packer).file_vars[QStringLiteral("stamped_pdf")].set(parser.value(pdf));
    internals(packer).file_vars[QStringLiteral("editable_word")].set(parser.value(word));
    internals(packer).file_vars[QStringLiteral("quote_word")].set(parser.value(quote));
    if (parser.isSet(bid_auction))
        internals(packer).bid_auction.set(QStringLiteral("1"));
    if (parser.isSet(password_stdin)) {
        QTextStream in(stdin);
        QString secret = in.readLine();
        internals(packer).password.set(secret);
        internals(packer).confirm_password.set(secret);
        secret.fill(QLatin1Char('\0'));
    }

    // Watches for the writer to start; the status line says so.
    QTimer watcher;
    bool writing = false;
    watcher.setInterval(2);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (writing || !internals(packer).status_label->text().startsWith(QStringLiteral("正在")))
            return;
        writing = true;
        say(QStringLiteral("WRITING"));
        if (parser.isSet(close_ms)) {
            QTimer::singleShot(parser.value(close_ms).toInt(), &root, [&root] {
                say(QStringLiteral("CLOSED"));
                root.close();
            });
        }
    });
    watcher.start();

    // A 10 ms timer measuring its own lateness: the longest stretch in which
    // the window could not have repainted or reacted.
    QTimer gap_probe;
    QElapsedTimer since_last_tick;
    qint64 longest_gap_ms = 0;
    gap_probe.setTimerType(Qt::PreciseTimer);
    gap_probe.setInterval(10);
    QObject::connect(&gap_probe, &QTimer::timeout, [&] {
        if (since_last_tick.isValid())
            longest_gap_ms = qMax(longest_gap_ms, since_last_tick.elapsed());
        since_last_tick.start();
    });

    QTimer::singleShot(0, &packer, [&] {
        if (parser.isSet(report_gap))
            gap_probe.start();
        if (parser.isSet(report_run_time))
            dialogs.run_clock.start();
        internals(packer)._generate_package();
        gap_probe.stop();
        if (parser.isSet(report_gap))
            say(QStringLiteral("UI_GAP_MAX_MS %1").arg(longest_gap_ms));
        if (!parser.isSet(close_ms))
            QCoreApplication::quit();
    });
    const int status = application.exec();
    say(QStringLiteral("EXIT %1").arg(status));
    return status;
}
