#include "app/window/encrypted_packer_app.h"

#include "app/startup/app_paths.h"
#include "app/startup/logging.h"
#include "app/startup/version.h"
#include "app/widgets/pack_stack.h"
#include "app/window/close_during_run.h"
#include "app/window/document_drop.h"
#include "app/window/form_hold.h"
#include "app/window/form_layout.h"
#include "app/window/packaging_run.h"
#include "app/window/progress_in_view.h"
#include "app/window/return_key_buttons.h"
#include "app/window/screen_fit.h"
#include "app/window/status_note.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QToolTip>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

const QString WINDOW_TITLE = PRODUCT_NAME + QLatin1Char(' ') + VERSION_TEXT;
constexpr int WINDOW_WIDTH = 980;
constexpr int WINDOW_HEIGHT = 760;

[[noreturn]] void exit_now(int status)
{
    // Every log line is already written through; nothing is left to flush
    // but standard output and error.
    std::fflush(nullptr);
    std::_Exit(status);
}

// Why an icon file did not load; Qt reports a folder as "File not found".
QString icon_load_failure(const QString& path, const QImageReader& reader)
{
    if (QFileInfo(path).isDir())
        return QStringLiteral("%1 是一个文件夹，不是图像文件").arg(QDir::toNativeSeparators(path));
    return reader.errorString();
}

} // namespace

EncryptedPackerApp::EncryptedPackerApp(QWidget* root_window, AppEnvironment environment)
    : root(root_window)
    , environment_(std::move(environment))
{
    if (environment_.dialogs) {
        dialogs_ = environment_.dialogs;
    } else {
        own_dialogs_ = std::make_unique<QtDialogService>();
        dialogs_ = own_dialogs_.get();
    }
    if (!environment_.exit_process)
        environment_.exit_process = exit_now;

    root->setWindowTitle(WINDOW_TITLE);
    root->setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor(QString::fromLatin1(BG_WHITE)));
    root->setPalette(palette);
    root->setAutoFillBackground(true);

    if (!capabilities().has_aes_zip)
        _show_crypto_unavailable();

    _setup_icon();
    _create_widgets();
    root->installEventFilter(this);
    new ReturnKeyButtons(main_frame);
    status_note_ = new StatusNote(status_label);
    new DocumentDrop(
        root, file_vars, bid_auction, [this] { return run_in_progress(); },
        [this](const QString& reason, const QPoint& at) { _show_refusal(reason, at); },
        [this] { _withdraw_refusal(); });
    form_hold_ = new FormHold(root->findChildren<QLineEdit*>(),
                              [this](const QString& reason, QWidget* control) { _refuse_during_run(reason, control); });
    new ProgressInView(form_scroll, status_label, progress_frame);
    // Room for the whole form with the progress area shown below it.
    new ScreenFit(root, QSize(WINDOW_WIDTH, WINDOW_HEIGHT), [this] {
        QSize form = main_frame->sizeHint();
        if (!main_stack->contains(progress_frame))
            form.rheight() += progress_frame->sizeHint().height() + form_layout::PROGRESS_SHOWN.margins.top()
                              + form_layout::PROGRESS_SHOWN.margins.bottom();
        return form;
    });
    logger().info(QStringLiteral("应用程序启动完成"));
}

EncryptedPackerApp::~EncryptedPackerApp() = default;

bool EncryptedPackerApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == root && event->type() == QEvent::Close && run_) {
        // Only the packaging has work to lose; the document check before it
        // just stops.
        // The system's end of the program is not asked about.
        if (run_->packaging_started() && !ending_ && !_confirm_close_during_run()) {
            event->ignore();
            return true; // the run goes on
        }
        // Closing the window stops the run: the job notices within one
        // chunk, removes what it wrote and the run ends without a box.
        run_->close_window();
    }
    return QObject::eventFilter(watched, event);
}

bool EncryptedPackerApp::_confirm_close_during_run()
{
    // A second request while the question is open waits for its answer.
    if (close_question_open_)
        return false;
    close_question_open_ = true;
    const bool yes = dialogs().question(root, QStringLiteral("确认退出"),
                                        close_during_run_question(run_->old_package()));
    close_question_open_ = false;
    // The system ended the program while the question was open.
    return yes || ending_;
}

void EncryptedPackerApp::end_on_request(const QString& cause)
{
    if (ending_)
        return;
    ending_ = true;
    if (run_)
        logger().warning(QStringLiteral("系统要求结束程序（%1），本次生成已取消").arg(cause));
    else
        logger().info(QStringLiteral("系统要求结束程序（%1）").arg(cause));
    // The boxes first, each as if cancelled, then the window, which cancels
    // the run.
    QApplication::closeAllWindows();
}

void EncryptedPackerApp::wait_for_job_to_stop()
{
    while (run_ && run_->job_running())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
}

void EncryptedPackerApp::_show_refusal(const QString& reason, const QPoint& global_position)
{
    // A tip of the same text stays where it stands unless the point has
    // left the rectangle it was shown for: one pixel, so that it follows.
    QToolTip::showText(global_position, reason, root, QRect(root->mapFromGlobal(global_position), QSize(1, 1)),
                       StatusNote::NOTE_MS);
    status_note_->show(reason);
}

void EncryptedPackerApp::_withdraw_refusal()
{
    QToolTip::hideText();
    status_note_->withdraw();
}

void EncryptedPackerApp::_refuse_during_run(const QString& reason, QWidget* control)
{
    _show_refusal(reason, control->mapToGlobal(control->rect().center()));
}

void EncryptedPackerApp::set_status(const QString& text, const QString& colour)
{
    status_note_->end();
    status_label->setText(text);
    QPalette palette = status_label->palette();
    palette.setColor(QPalette::WindowText, QColor(colour));
    status_label->setPalette(palette);
}

void EncryptedPackerApp::_setup_icon()
{
    const QString ico_path = get_icon_path(QStringLiteral("qelto.ico"));
    const QString png_path = get_icon_path(QStringLiteral("qelto.png"));

    if (QFileInfo::exists(ico_path)) {
        QImageReader reader(ico_path, "ico");
        const QImage probe = reader.read();
        if (!probe.isNull()) {
            root->setWindowIcon(QIcon(ico_path));
            logger().info(QStringLiteral("窗口图标加载成功 (qelto.ico: setWindowIcon)"));
            return;
        }
        logger().warning(QStringLiteral("setWindowIcon 失败: %1").arg(icon_load_failure(ico_path, reader)));
    }

    if (QFileInfo::exists(png_path) && capabilities().has_image_lib) {
        QImageReader reader(png_path, "png");
        const QImage image = reader.read();
        if (!image.isNull()) {
            _icon_img = QPixmap::fromImage(image);
            const QIcon icon(*_icon_img);
            root->setWindowIcon(icon);
            // The default of every later window too.
            QApplication::setWindowIcon(icon);
            logger().info(QStringLiteral("窗口图标加载成功 (qelto.png: QImageReader)"));
            return;
        }
        logger().warning(QStringLiteral("QImageReader 图标加载失败: %1").arg(icon_load_failure(png_path, reader)));
    }

    logger().debug(QStringLiteral("无可用图标文件，跳过"));
}

void EncryptedPackerApp::_show_crypto_unavailable()
{
    const QString writer = aes_zip_writer_name();
    const QString text = QStringLiteral("未检测到 ") + writer + QStringLiteral(" 加密库，程序无法运行。\n\n")
                         + QStringLiteral("请运行以下命令安装：\n    ") + aes_zip_install_command()
                         + QStringLiteral("\n\n安装后重新启动本程序。");
    dialogs().error(root, QStringLiteral("缺少依赖"), text);
    logger().error(writer + QStringLiteral(" 未安装，无法运行"));
    root->close();
    environment_.exit_process(1);
    // exit_process must not return; should a test's replacement do so, end
    // here all the same.
    std::abort();
}
