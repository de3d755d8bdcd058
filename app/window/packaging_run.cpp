#include "app/window/packaging_run.h"

#include "app/startup/logging.h"
#include "app/window/archive_log.h"
#include "app/window/form_layout.h"
#include "app/window/run_view.h"
#include "packaging/common/shown_path.h"
#include "packaging/input/rules.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

const QString BUSY_STATUS_COLOR = QStringLiteral("#e67e22");
const QString COPY_MESSAGE = QStringLiteral("复制文件中...");
const QString CHECK_MESSAGE = QStringLiteral("校验文件中...");
// Steps of the bar within the entries, 4 px of its 400 each: every update
// lays out and repaints the window on the UI thread, which a bidder's two
// cores share with the writing.
constexpr int BAR_STEPS = 100;
constexpr int HIDE_PROGRESS_DELAY_MS = 1200;

QString writing_message(bool encrypted)
{
    return encrypted ? QStringLiteral("压缩文件中...") : QStringLiteral("打包中...");
}

} // namespace

PackagingRun::PackagingRun(RunView& view)
    : view_(view)
    , task_(cancelled_)
{
}

DocumentCheckReport PackagingRun::check_documents(const QList<DocumentToCheck>& documents)
{
    view_.set_status(QStringLiteral("正在检查文件..."), BUSY_STATUS_COLOR);
    DocumentCheckReport report;
    task_.run([&] {
        report = ::check_documents(documents, cancelled_);
        return true;
    });
    if (!window_closed_)
        view_.set_status(form_layout::IDLE_STATUS, form_layout::IDLE_STATUS_COLOR);
    return report;
}

PackagingResult PackagingRun::run(const PackagingOrder& order, const ArchiveWriter& writer)
{
    packaging_started_ = true;
    PackagingResult result;
    task_.run([&] {
        result = run_packaging_job(order, *this, cancelled_, writer);
        return true;
    });
    return result;
}

void PackagingRun::discard(const PublishedPackage& package)
{
    task_.run([&] {
        discard_package(package);
        return true;
    });
}

QString PackagingRun::remove_set_aside_copy(const OldPackagePlace& place)
{
    QString reason;
    task_.run([&] {
        reason = ::remove_set_aside_copy(place);
        return true;
    });
    return reason;
}

std::optional<OldPackagePlace> PackagingRun::old_package() const
{
    const std::lock_guard lock(old_package_mutex_);
    return old_package_;
}

void PackagingRun::close_window()
{
    // The user's choice, not a failure of the writer.
    logger().warning(QStringLiteral("用户取消了打包"));
    window_closed_ = true;
    cancelled_.store(true);
}

void PackagingRun::on_ui_thread(std::function<void()> call)
{
    // What follows must not be overtaken by a later step of the bar.
    waiting_step_.reset();
    task_.post([this, call = std::move(call)] {
        if (!window_closed_)
            call();
    });
}

void PackagingRun::latest_step_on_ui_thread(std::function<void()> show)
{
    if (waiting_step_) {
        const std::lock_guard lock(waiting_step_->mutex);
        if (waiting_step_->show) {
            waiting_step_->show = std::move(show);
            return;
        }
    }
    waiting_step_ = std::make_shared<WaitingStep>();
    waiting_step_->show = std::move(show);
    task_.post([this, step = waiting_step_] {
        std::function<void()> latest;
        {
            const std::lock_guard lock(step->mutex);
            latest = std::exchange(step->show, nullptr);
        }
        if (!window_closed_)
            latest();
    });
}

bool PackagingRun::bid_auction_mode()
{
    bool mode = false;
    task_.ask([this, &mode] { mode = view_.bid_auction_mode(); });
    return mode;
}

QString PackagingRun::document_path(const DocumentSlot& slot)
{
    QString path;
    task_.ask([this, &slot, &path] { path = view_.document_path(slot); });
    return path;
}

void PackagingRun::leftover_draft_found(const QString& path, const QString& reason)
{
    if (reason.isEmpty())
        logger().info(QStringLiteral("已删除中断的生成留下的临时文件: %1").arg(shown_path(path)));
    else
        logger().warning(QStringLiteral("中断的生成留下的临时文件未能删除: %1（%2）").arg(shown_path(path), reason));
}

void PackagingRun::old_target_moved(const QString& target, const OldPackagePlace& place)
{
    {
        const std::lock_guard lock(old_package_mutex_);
        old_package_ = place;
    }
    // The bidder must be able to find the old package again should the run
    // fail.
    logger().info(
        (place.in_trash ? QStringLiteral("旧文件已移至回收站: %1 → %2") : QStringLiteral("旧文件已改名保留: %1 → %2"))
            .arg(shown_path(target), shown_path(place.path)));
}

void PackagingRun::staging_created(const QString& folder)
{
    logger().debug(QStringLiteral("临时目录: %1").arg(shown_path(folder)));
}

void PackagingRun::copying_started(int total)
{
    on_ui_thread([this, total] { view_._show_progress(0, total, COPY_MESSAGE); });
}

void PackagingRun::document_copied(const QString& source_name, const QString& staged_name, int copied, int total)
{
    logger().debug(QStringLiteral("复制: %1 → %2").arg(source_name, staged_name));
    on_ui_thread([this, copied, total] { view_._show_progress(copied, total, COPY_MESSAGE); });
}

void PackagingRun::writing_started(bool encrypted)
{
    encrypted_ = encrypted;
    shown_step_ = -1;
    on_ui_thread([this, encrypted] {
        view_.set_status(encrypted ? QStringLiteral("正在加密打包（AES-256）...")
                                   : QStringLiteral("正在明文打包（无加密）..."),
                         BUSY_STATUS_COLOR);
    });
}

void PackagingRun::entry_written(const QString& entry_name, int written, int total)
{
    log_entry_written(encrypted_, entry_name);
    const QString message = writing_message(encrypted_);
    on_ui_thread([this, written, total, message] { view_._show_progress(written, total, message); });
}

void PackagingRun::entry_progress(int written, int total, qint64 done, qint64 size)
{
    if (total <= 0 || size <= 0)
        return;
    const double share = (written + double(std::min(done, size)) / double(size)) / total;
    const int step = static_cast<int>(share * BAR_STEPS);
    if (step == shown_step_)
        return;
    shown_step_ = step;
    const QString message = writing_message(encrypted_);
    latest_step_on_ui_thread(
        [this, written, total, share, message] { view_._show_progress_within(written, total, share, message); });
}

void PackagingRun::checking_progress(qint64 compared, qint64 total)
{
    // Percent of the staged bytes; a new range after the writing's steps.
    const int pct = total > 0 ? static_cast<int>(double(compared) / double(total) * 100.0) : 0;
    const int step = BAR_STEPS + 1 + pct;
    if (step == shown_step_)
        return;
    shown_step_ = step;
    const auto show = [this, pct] { view_._show_progress(pct, 100, CHECK_MESSAGE); };
    // The check's start and end are always seen.
    if (pct == 0 || pct == 100)
        on_ui_thread(show);
    else
        latest_step_on_ui_thread(show);
}

void PackagingRun::package_verified(int entries)
{
    log_package_verified(entries);
}

void PackagingRun::writing_ended(const Failure* failure)
{
    // A writer stopped on request has not failed: the cancel is logged where it was asked for.
    if (failure && !cancelled_.load())
        log_archive_failure(encrypted_, *failure);
    // The completion step, whatever the writer's result.
    on_ui_thread([this] {
        view_._show_progress(100, 100, QStringLiteral("完成！"));
        completion_shown_ = true;
        QTimer::singleShot(HIDE_PROGRESS_DELAY_MS, view_.timer_owner(),
                           [this_view = &view_] { this_view->_hide_progress(); });
    });
}
