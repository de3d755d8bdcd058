#include "app/packaging_run.h"

#include "app/archive_log.h"
#include "app/encrypted_packer_app.h"
#include "app/form_layout.h"
#include "app/logging.h"
#include "packaging/rules.h"

#include <QTimer>

namespace {

const QString BUSY_STATUS_COLOR = QStringLiteral("#e67e22");
const QString COPY_MESSAGE = QStringLiteral("复制文件中...");
constexpr int HIDE_PROGRESS_DELAY_MS = 1200;

} // namespace

PackagingRun::PackagingRun(EncryptedPackerApp& app)
    : app_(app)
    , task_(cancelled_)
{
}

DocumentCheckReport PackagingRun::check_documents(const QList<DocumentToCheck>& documents)
{
    app_.set_status(QStringLiteral("正在检查文件..."), BUSY_STATUS_COLOR);
    DocumentCheckReport report;
    task_.run([&] {
        report = ::check_documents(documents, cancelled_);
        return true;
    });
    if (!window_closed_)
        app_.set_status(form_layout::IDLE_STATUS, form_layout::IDLE_STATUS_COLOR);
    return report;
}

PackagingResult PackagingRun::run(const PackagingOrder& order, const ArchiveWriter& writer)
{
    PackagingResult result;
    task_.run([&] {
        result = run_packaging_job(order, *this, cancelled_, writer);
        return true;
    });
    return result;
}

void PackagingRun::discard(const QString& target)
{
    task_.run([&] {
        discard_package(target);
        return true;
    });
}

void PackagingRun::close_window()
{
    window_closed_ = true;
    cancelled_.store(true);
}

void PackagingRun::on_ui_thread(std::function<void()> call)
{
    task_.post([this, call = std::move(call)] {
        if (!window_closed_)
            call();
    });
}

bool PackagingRun::bid_auction_mode()
{
    bool mode = false;
    task_.ask([this, &mode] { mode = app_.bid_auction.get() == QStringLiteral("1"); });
    return mode;
}

QString PackagingRun::document_path(const DocumentSlot& slot)
{
    QString path;
    task_.ask([this, &slot, &path] { path = app_.file_vars[QString::fromLatin1(slot.key)].get(); });
    return path;
}

void PackagingRun::old_target_removed(const QString& target)
{
    logger().debug(QStringLiteral("已删除旧文件: %1").arg(target));
}

void PackagingRun::staging_created(const QString& folder)
{
    logger().debug(QStringLiteral("临时目录: %1").arg(folder));
}

void PackagingRun::copying_started(int total)
{
    on_ui_thread([this, total] { app_._show_progress(0, total, COPY_MESSAGE); });
}

void PackagingRun::document_copied(const QString& source_name, const QString& staged_name, int copied, int total)
{
    logger().debug(QStringLiteral("复制: %1 → %2").arg(source_name, staged_name));
    on_ui_thread([this, copied, total] { app_._show_progress(copied, total, COPY_MESSAGE); });
}

void PackagingRun::writing_started(bool encrypted)
{
    encrypted_ = encrypted;
    on_ui_thread([this, encrypted] {
        app_.set_status(encrypted ? QStringLiteral("正在加密打包（AES-256）...")
                                  : QStringLiteral("正在明文打包（无加密）..."),
                        BUSY_STATUS_COLOR);
    });
}

void PackagingRun::entry_written(const QString& entry_name, int written, int total)
{
    log_entry_written(encrypted_, entry_name);
    const QString message = encrypted_ ? QStringLiteral("压缩文件中...") : QStringLiteral("打包中...");
    on_ui_thread([this, written, total, message] { app_._show_progress(written, total, message); });
}

void PackagingRun::package_verified(int entries)
{
    log_package_verified(entries);
}

void PackagingRun::writing_ended(const ArchiveFailure* failure)
{
    if (failure)
        log_archive_failure(encrypted_, *failure);
    // The completion step, whatever the writer's result.
    on_ui_thread([this] {
        app_._show_progress(100, 100, QStringLiteral("完成！"));
        completion_shown_ = true;
        QTimer::singleShot(HIDE_PROGRESS_DELAY_MS, &app_, &EncryptedPackerApp::_hide_progress);
    });
}
