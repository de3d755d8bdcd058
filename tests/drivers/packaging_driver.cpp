// Drives one packaging run of the real window in a process of its own, for
// tests that must watch the process from outside: closing the window mid-run,
// killing or terminating the process, searching its command line for the
// password.
//
//   packaging_driver --company NAME --pdf PATH --word PATH [--quote PATH]
//                    --save PATH [--bid-auction] [--password-stdin]
//                    [--close-when-writing-ms N] [--report-ui-gap]
//                    [--report-run-time] [--report-key-latency]
//
// The password, when wanted, comes as the first line of standard input so
// that it never stands on a command line. Every box the run shows is printed
// as "BOX <title>|<text>"; "WRITING" when the archive writer starts,
// "CHECKING" when the read-back starts, "CLOSED" when the driver closes the
// window; on Windows "WINDOW <handle>" once the window is shown. The
// system's requests to end the program reach the window as in the program.
// With --report-ui-gap, the longest time the UI event loop went without a
// turn during the run ("UI_GAP_MAX_MS n"),
// measured by a 10 ms timer's lateness, and the status lines before and
// after it ("UI_GAP_BETWEEN a -> b"); with --report-run-time, before
// every box, the milliseconds since the Generate button's handler began
// ("BOX_AT_MS n"); with --report-key-latency, the longest time from a key
// press, posted every 100 ms by a thread of its own as the window system
// would, to an entry in the window painted with the typed character
// ("KEY_LATENCY_MAX_MS n", and "KEY_PRESSES n" for how many were shown);
// the entry is the driver's own, since the form's take no typing during a
// run.
#include "app/startup/startup.h"
#include "app/startup/termination_watch.h"
#include "app/window/encrypted_packer_app.h"
#include "support/window/window_widgets.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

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

// Key presses that come from outside the UI thread, as a bidder's typing
// does, and the time until the entry has painted each one.
class KeyLatencyProbe final : public QObject {
public:
    explicit KeyLatencyProbe(QLineEdit* entry)
        : entry_(entry)
    {
        entry_->installEventFilter(this);
        seen_length_ = static_cast<int>(entry_->text().size());
        clock_.start();
    }
    ~KeyLatencyProbe() override { stop(); }

    void start()
    {
        typist_ = std::thread([this] {
            while (!stopping_.load()) {
                {
                    std::lock_guard lock(mutex_);
                    // One press at a time: the next waits until the last was shown.
                    if (pressed_at_ms_ < 0) {
                        pressed_at_ms_ = clock_.elapsed();
                        QCoreApplication::postEvent(
                            entry_, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    void stop()
    {
        stopping_.store(true);
        if (typist_.joinable())
            typist_.join();
    }
    qint64 longest_ms() const { return longest_ms_; }
    int shown() const { return shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == entry_ && event->type() == QEvent::Paint) {
            // Shown with the first paint that has the typed text.
            const int length = entry_->text().size();
            std::lock_guard lock(mutex_);
            if (pressed_at_ms_ >= 0 && length > seen_length_) {
                longest_ms_ = qMax(longest_ms_, clock_.elapsed() - pressed_at_ms_);
                ++shown_;
                pressed_at_ms_ = -1;
            }
            seen_length_ = length;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* entry_;
    QElapsedTimer clock_;
    std::thread typist_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    qint64 pressed_at_ms_ = -1;
    int seen_length_ = 0;
    qint64 longest_ms_ = 0;
    int shown_ = 0;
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
    const QCommandLineOption report_key_latency({QStringLiteral("report-key-latency")});
    parser.addOptions({company, pdf, word, quote, save, bid_auction, password_stdin, close_ms, report_gap,
                       report_run_time, report_key_latency});
    parser.process(application);

    AnsweringDialogs dialogs(parser.value(save));
    QWidget root;
    AppEnvironment environment;
    environment.dialogs = &dialogs;
    EncryptedPackerApp packer(&root, environment);
    const TerminationWatch termination([&packer](const QString& cause) { packer.end_on_request(cause); },
                                       [&packer] { packer.wait_for_job_to_stop(); });
    root.show();
#ifdef _WIN32
    say(QStringLiteral("WINDOW %1").arg(quintptr(root.winId())));
#endif

    widgets(packer).supplier_entry->setText(parser.value(company));
    widgets(packer).document_entry(QStringLiteral("stamped_pdf"))->setText(parser.value(pdf));
    widgets(packer).document_entry(QStringLiteral("editable_word"))->setText(parser.value(word));
    widgets(packer).document_entry(QStringLiteral("quote_word"))->setText(parser.value(quote));
    if (parser.isSet(bid_auction))
        widgets(packer).quote_check_btn->setChecked(true);
    if (parser.isSet(password_stdin)) {
        QTextStream in(stdin);
        QString secret = in.readLine();
        widgets(packer).pwd_entry->setText(secret);
        widgets(packer).confirm_pwd_entry->setText(secret);
        secret.fill(QLatin1Char('\0'));
    }

    // Watches for the writer to start; the status line names the kind of
    // package then (the document check before it is "正在检查文件...", and
    // the documents are not staged yet).
    QTimer watcher;
    bool writing = false;
    watcher.setInterval(2);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const QString status = widgets(packer).status_label->text();
        if (writing
            || !(status.startsWith(QStringLiteral("正在加密打包"))
                 || status.startsWith(QStringLiteral("正在明文打包"))))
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
    bool checking = false;
    QObject::connect(&packer, &EncryptedPackerApp::progress_shown, [&](qint64, qint64, const QString& text) {
        if (checking || !text.contains(QStringLiteral("校验文件中...")))
            return;
        checking = true;
        say(QStringLiteral("CHECKING"));
    });

    // A 10 ms timer measuring its own lateness: the longest stretch in which
    // the window could not have repainted or reacted.
    // The status line before and after that stretch says where it was.
    QTimer gap_probe;
    QElapsedTimer since_last_tick;
    qint64 longest_gap_ms = 0;
    QString status_at_last_tick;
    QString longest_gap_between;
    gap_probe.setTimerType(Qt::PreciseTimer);
    gap_probe.setInterval(10);
    QObject::connect(&gap_probe, &QTimer::timeout, [&] {
        const QString status = widgets(packer).status_label->text();
        if (since_last_tick.isValid() && since_last_tick.elapsed() > longest_gap_ms) {
            longest_gap_ms = since_last_tick.elapsed();
            longest_gap_between = status_at_last_tick + QStringLiteral(" -> ") + status;
        }
        since_last_tick.start();
        status_at_last_tick = status;
    });

    // Typed into an entry of the window that the run does not hold, at the
    // top left, over the form's margin.
    QLineEdit typed_entry(&root);
    typed_entry.setGeometry(0, 0, 120, typed_entry.sizeHint().height());
    typed_entry.show();
    KeyLatencyProbe key_probe(&typed_entry);

    QTimer::singleShot(0, &packer, [&] {
        if (parser.isSet(report_gap))
            gap_probe.start();
        if (parser.isSet(report_key_latency))
            key_probe.start();
        if (parser.isSet(report_run_time))
            dialogs.run_clock.start();
        widgets(packer).generate_btn->click();
        gap_probe.stop();
        key_probe.stop();
        if (parser.isSet(report_gap)) {
            say(QStringLiteral("UI_GAP_MAX_MS %1").arg(longest_gap_ms));
            say(QStringLiteral("UI_GAP_BETWEEN ") + longest_gap_between);
        }
        if (parser.isSet(report_key_latency)) {
            say(QStringLiteral("KEY_LATENCY_MAX_MS %1").arg(key_probe.longest_ms()));
            say(QStringLiteral("KEY_PRESSES %1").arg(key_probe.shown()));
        }
        if (!parser.isSet(close_ms))
            QCoreApplication::quit();
    });
    const int status = application.exec();
    say(QStringLiteral("EXIT %1").arg(status));
    return status;
}
