#include "app/encrypted_packer_app.h"

#include "app/background_task.h"
#include "app/form_layout.h"
#include "app/logging.h"
#include "app/packaging_run.h"
#include "packaging/rules.h"
#include "packaging/size_format.h"
#include "packaging/staging.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <exception>

namespace {

const QString BUSY_STATUS_COLOR = QStringLiteral("#e67e22");
const QString COPY_MESSAGE = QStringLiteral("复制文件中...");
constexpr int HIDE_PROGRESS_DELAY_MS = 1200;

QString file_name_of(const QString& path)
{
    return QFileInfo(path).fileName();
}

bool exists_at(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A failure of the run after the staging folder exists: what the error box
// shows after "生成失败：" and what the log gets below "打包异常".
struct RunFailure {
    QString description;
    QString details;
};

// The package file is about to be written under the chosen name: a run that
// fails later must leave nothing there.
bool remove_existing_target(const QString& target, QString* description)
{
    QFile file(target);
    if (file.remove())
        return true;
    *description = QFileInfo(target).isDir() ? QStringLiteral("%1 是一个文件夹，无法作为文件删除").arg(QDir::toNativeSeparators(target))
                                             : file.errorString();
    return false;
}

// Removing a large file or the staging folder can take a while: done on a
// worker thread so the window keeps repainting.
bool off_ui_thread(const std::function<bool()>& work)
{
    std::atomic<bool> not_cancellable{false};
    BackgroundTask task(not_cancellable);
    return task.run(work);
}

// Copies the documents of the slots in use into the staging folder under
// their staged names, one progress update before and after each copy.
std::optional<RunFailure> stage_documents(EncryptedPackerApp& app, PackagingRun& run, const QString& staging,
                                          const QString& company_name)
{
    const bool bid_auction_mode = app.bid_auction.get() == QStringLiteral("1");
    const QList<const DocumentSlot*> staged_slots = slots_in_use(bid_auction_mode);
    const int total = static_cast<int>(staged_slots.size());
    app._show_progress(0, total, COPY_MESSAGE);

    int copied = 0;
    for (const DocumentSlot* slot : staged_slots) {
        if (run.window_closed)
            return std::nullopt;
        // Read now, untrimmed: the run keeps no path from validation.
        const QString source = app.file_vars[QString::fromLatin1(slot->key)].get();
        const QString staged_name = sanitize_filename_component(slot->entry_name(company_name));
        const QString staged_path = QDir(staging).filePath(staged_name);
        QString copy_error;
        BackgroundTask task(run.cancelled);
        const bool copied_ok = task.run([&] {
            return copy_document(source, staged_path, &copy_error, [&run] { return run.cancelled.load(); });
        });
        if (run.window_closed)
            return std::nullopt;
        if (!copied_ok)
            return RunFailure{copy_error, QStringLiteral("复制 %1 → %2 失败: %3").arg(source, staged_name, copy_error)};
        logger().debug(QStringLiteral("复制: %1 → %2").arg(file_name_of(source), staged_name));
        app._show_progress(++copied, total, COPY_MESSAGE);
    }
    return std::nullopt;
}

// Checks the finished package against the size limit and tells the user how
// the run ended (Ends 5, 6 and 7); a failure to remove an oversized package
// is the run's own failure.
std::optional<RunFailure> report_finished_package(EncryptedPackerApp& app, const QString& target, bool written,
                                                  bool encrypted)
{
    const QFileInfo finished(target);
    if (!written || !finished.isFile()) {
        app.dialogs().error(app.root, QStringLiteral("错误"), QStringLiteral("文件生成失败，请查看日志。"));
        logger().error(QStringLiteral("文件生成失败")); // End 7
        return std::nullopt;
    }
    const qint64 size = finished.size();
    if (size > MAX_TOTAL_FILE_SIZE) {
        QString removal_error;
        const bool removed = off_ui_thread([&] {
            QFile oversized(target);
            const bool ok = oversized.remove();
            removal_error = oversized.errorString();
            return ok;
        });
        if (!removed)
            return RunFailure{removal_error, QStringLiteral("无法删除超限文件 %1: %2").arg(target, removal_error)};
        app.dialogs().warning(app.root, QStringLiteral("注意"),
                              QStringLiteral("加密打包的投标文件大小超过 ")
                                  + QString::number(MAX_TOTAL_FILE_SIZE / 1024 / 1024)
                                  + QStringLiteral(" MB，\n请重新优化投标文件！"));
        logger().warning(QStringLiteral("最终文件超限: %1 bytes").arg(size)); // End 6
        return std::nullopt;
    }
    logger().info(QStringLiteral("文件生成成功: %1 (%2 bytes)").arg(target, QString::number(size)));
    // Never the password itself: only that the one set in the form opens it.
    const QString last_line = encrypted ? QStringLiteral("\n（已加密，打开时请使用您在本窗口中设置的密码）")
                                        : QStringLiteral("\n（未加密，明文打包）");
    app.dialogs().information(app.root, QStringLiteral("成功"),
                              QStringLiteral("投标文件已生成！\n\n文件名：") + file_name_of(target)
                                  + QStringLiteral("\n大小：") + format_megabytes(size, 2) + QStringLiteral(" MB")
                                  + last_line); // End 5
    return std::nullopt;
}

} // namespace

EncryptedPackerApp::~EncryptedPackerApp() = default;

bool EncryptedPackerApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == root && event->type() == QEvent::Close && run_) {
        // Closing the window stops the run: the work notices the flag within
        // one chunk, removes what it wrote and the run ends without a box.
        run_->window_closed = true;
        run_->cancelled.store(true);
    }
    return QObject::eventFilter(watched, event);
}

void EncryptedPackerApp::set_status(const QString& text, const QString& color)
{
    status_label->setText(text);
    QPalette palette = status_label->palette();
    palette.setColor(QPalette::WindowText, QColor(color));
    status_label->setPalette(palette);
}

void EncryptedPackerApp::_generate_package()
{
    if (run_)
        return;

    ValidationResult validation = _validate_inputs();
    if (!validation.valid)
        return; // End 1: the warning was shown, the fields keep their contents

    PackagingRun run;
    run_ = &run;
    std::optional<QString> package_password = std::move(validation.password);
    validation.password.reset();
    const QString company_name = validation.supplier_name;

    auto forget_password = [&] {
        if (package_password)
            secure_clear_strings({&*package_password});
        package_password.reset();
    };
    auto end_before_staging = [&] {
        forget_password();
        _clear_sensitive_data();
        run_ = nullptr;
    };

    const QString default_name = QStringLiteral("投标文件_")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) + QString::fromLatin1(TARGET_EXTENSION);
    QString target = dialogs().save_file(root, QStringLiteral("保存加密文件"), QString::fromLatin1(TARGET_EXTENSION),
                                         {QStringLiteral("加密文件 (*.qelto)"), QStringLiteral("所有文件 (*.*)")},
                                         default_name);
    if (target.isEmpty()) {
        logger().info(QStringLiteral("用户取消保存"));
        end_before_staging(); // End 2
        return;
    }

    if (!target.endsWith(QString::fromLatin1(TARGET_EXTENSION), Qt::CaseInsensitive)) {
        target += QString::fromLatin1(TARGET_EXTENSION);
        dialogs().information(root, QStringLiteral("提示"), QStringLiteral("文件将保存为：\n") + file_name_of(target));
    }

    const bool target_exists = exists_at(target);
    if (target_exists
        && !dialogs().question(root, QStringLiteral("确认覆盖"),
                               QStringLiteral("文件已存在：\n") + file_name_of(target) + QStringLiteral("\n\n是否覆盖？"))) {
        logger().info(QStringLiteral("用户拒绝覆盖，操作取消"));
        end_before_staging(); // End 3
        return;
    }

    _disable_generate_btn();

    if (target_exists) {
        QString description;
        if (!off_ui_thread([&] { return remove_existing_target(target, &description); })) {
            dialogs().error(root, QStringLiteral("错误"), QStringLiteral("无法删除旧文件：\n") + description);
            logger().error(QStringLiteral("删除旧文件失败: %1").arg(description));
            _enable_generate_btn();
            end_before_staging(); // End 4
            return;
        }
        logger().debug(QStringLiteral("已删除旧文件: %1").arg(target));
    }

    QString staging_error;
    const QString staging = create_staging_folder(&staging_error);
    if (staging.isEmpty()) {
        // Nothing is staged yet: reported like a failure of the run, with
        // nothing to clean up.
        dialogs().error(root, QStringLiteral("错误"), QStringLiteral("生成失败：") + staging_error);
        logger().exception(QStringLiteral("打包异常"), QStringLiteral("无法创建临时目录: %1").arg(staging_error));
        _enable_generate_btn();
        end_before_staging();
        return;
    }
    logger().debug(QStringLiteral("临时目录: %1").arg(staging));

    std::optional<RunFailure> failure;
    bool outcome_reported = false;
    bool completion_shown = false;
    try {
        failure = stage_documents(*this, run, staging, company_name);
        if (!failure && !run.window_closed) {
            bool written = false;
            if (package_password) {
                set_status(QStringLiteral("正在加密打包（AES-256）..."), BUSY_STATUS_COLOR);
                written = _create_encrypted_archive(target, staging, *package_password);
            } else {
                set_status(QStringLiteral("正在明文打包（无加密）..."), BUSY_STATUS_COLOR);
                written = _create_plain_archive(target, staging);
            }
            if (!run.window_closed) {
                _show_progress(100, 100, QStringLiteral("完成！"));
                completion_shown = true;
                QTimer::singleShot(HIDE_PROGRESS_DELAY_MS, this, &EncryptedPackerApp::_hide_progress);
            }
            if (!run.window_closed) {
                outcome_reported = true;
                failure = report_finished_package(*this, target, written, package_password.has_value());
            }
        }
    } catch (const std::exception& error) {
        failure = RunFailure{QString::fromLocal8Bit(error.what()), QString::fromLocal8Bit(error.what())};
    }

    if (run.window_closed) {
        // The user closed the window mid-run: no package the user was not
        // told about may stay under the chosen name, and nothing more is shown.
        if (!outcome_reported && QFileInfo(target).isFile())
            off_ui_thread([&] { return QFile::remove(target); });
    } else {
        if (failure) {
            // Stopped before the completion step: no timer will hide the
            // area, and "[处理中]" must not stay on screen after the box.
            if (!completion_shown)
                _hide_progress();
            dialogs().error(root, QStringLiteral("错误"), QStringLiteral("生成失败：") + failure->description);
            logger().exception(QStringLiteral("打包异常"), failure->details); // End 8
        }
        _enable_generate_btn();
        set_status(form_layout::IDLE_STATUS, form_layout::IDLE_STATUS_COLOR);
    }

    QString cleanup_error;
    if (off_ui_thread([&] { return remove_folder_tree(staging, &cleanup_error); }))
        logger().debug(QStringLiteral("临时目录已清理: %1").arg(staging));
    else
        logger().warning(QStringLiteral("临时目录清理异常 (%1): %2").arg(staging, cleanup_error));
    forget_password();
    _clear_sensitive_data();
    run_ = nullptr;

    // Our own nested waits may have swallowed the quit that closing the last
    // window posts; the main loop must still end.
    if (run.window_closed && QThread::currentThread()->loopLevel() > 0 && QCoreApplication::instance())
        QCoreApplication::quit();
}
