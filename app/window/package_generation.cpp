#include "app/window/encrypted_packer_app.h"

#include "app/startup/logging.h"
#include "app/startup/startup.h"
#include "app/window/form_hold.h"
#include "app/window/form_layout.h"
#include "app/window/packaging_run.h"
#include "packaging/common/shown_path.h"
#include "packaging/input/rules.h"
#include "packaging/input/size_format.h"
#include "packaging/target/folder_access.h"
#include "packaging/target/free_space.h"
#include "packaging/target/read_only_file.h"
#include "packaging/target/reserved_names.h"
#include "packaging/target/same_file.h"
#include "packaging/target/target_name.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace {

QString file_name_of(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString package_extension()
{
    return QString::fromLatin1(TARGET_EXTENSION);
}

} // namespace

void EncryptedPackerApp::_generate_package()
{
    if (run_)
        return;
    const ValidationDecision validation = _validate_inputs();
    if (!validation.valid)
        return; // the warning was shown; the fields keep their contents

    PackagingRun run(*this);
    run_ = &run;
    form_hold_->hold();
    // Documents the bidder declined to pack, like a refused target, keep
    // the fields for the user to try again, unless the window was closed
    // meanwhile and nobody will.
    bool fields_kept = true;
    if (_accept_documents(run)) {
        const Secret* const package_password = validation.password ? &*validation.password : nullptr;
        const TargetChoice choice = _choose_target();
        if (const std::optional<ChosenTarget>& target = choice.target) {
            _disable_generate_btn();
            const PackagingResult result = run.run(
                _packaging_order(*target, validation.supplier_name, package_password, run),
                environment_.archive_writer);
            if (run.window_closed() && result.end == PackagingEnd::written)
                run.discard(result.package); // nobody will be told of it
            _report_end(run, result, target->path, package_password != nullptr);
        }
        fields_kept = choice.refused;
    }
    if (!fields_kept || run.window_closed())
        _clear_sensitive_data();
    form_hold_->release();
    run_ = nullptr;

    // Our own nested waits may have swallowed the quit that closing the last
    // window posts; the main loop must still end.
    if (run.window_closed() && QThread::currentThread()->loopLevel() > 0 && QCoreApplication::instance())
        QCoreApplication::quit();
}

bool EncryptedPackerApp::_accept_documents(PackagingRun& run)
{
    QList<DocumentToCheck> documents;
    for (const DocumentSlot* slot : slots_in_use(bid_auction_mode()))
        documents << DocumentToCheck{slot, document_path(*slot)};
    // No second run while the check goes on; the window stays usable.
    _disable_generate_btn();
    const DocumentCheckReport report = run.check_documents(documents);
    if (run.window_closed())
        return false;
    _enable_generate_btn();
    for (const CheckedDocument& checked : report.documents) {
        if (!checked.examination.facts.isEmpty())
            logger().debug(
                QStringLiteral("文件检查: %1: %2").arg(shown_path(checked.document.path), checked.examination.facts));
        for (const QString& text : checked.problem_texts())
            logger().warning(QStringLiteral("文件检查发现问题: %1: %2").arg(shown_path(checked.document.path), text));
    }
    if (!report.has_problems())
        return true;
    if (dialogs().question(root, QStringLiteral("文件检查"), report.question_text())) {
        logger().info(QStringLiteral("用户确认文件检查的问题，继续生成"));
        return true;
    }
    logger().info(QStringLiteral("用户因文件检查的问题取消生成"));
    return false;
}

EncryptedPackerApp::TargetChoice EncryptedPackerApp::_choose_target()
{
    const QString default_name = QStringLiteral("投标文件_")
                                 + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))
                                 + package_extension();
    QString target = dialogs().save_file(
        root, QStringLiteral("保存加密文件"), package_extension(),
        {QStringLiteral("加密文件 (*") + package_extension() + QLatin1Char(')'), QStringLiteral("所有文件 (*.*)")},
        default_name);
    if (target.isEmpty()) {
        logger().info(QStringLiteral("用户取消保存"));
        return {};
    }
    if (!target.endsWith(package_extension(), Qt::CaseInsensitive)) {
        target += package_extension();
        dialogs().information(root, QStringLiteral("提示"), QStringLiteral("文件将保存为：\n") + file_name_of(target));
    }
    // From here to the run's end no other window writes this target.
    std::unique_ptr<TargetLock> lock;
    QString lock_failure;
    switch (TargetLock::take(log_dir_path(), TargetLock::key_of(target), &lock, &lock_failure)) {
    case TargetLock::Attempt::taken: break;
    case TargetLock::Attempt::held_elsewhere:
        dialogs().warning(root, QStringLiteral("注意"),
                          QStringLiteral("另一个窗口正在生成此文件，请等待其完成后再试：\n") + shown_path(target));
        logger().warning(QStringLiteral("另一个窗口正在生成此文件: %1").arg(shown_path(target)));
        return {std::nullopt, true};
    case TargetLock::Attempt::failed:
        dialogs().warning(root, QStringLiteral("注意"),
                          QStringLiteral("无法锁定保存位置，请稍后再试：\n") + shown_path(target) + QLatin1Char('\n')
                              + lock_failure);
        logger().warning(QStringLiteral("无法锁定保存位置 %1: %2").arg(shown_path(target), lock_failure));
        return {std::nullopt, true};
    }
    const bool occupied = exists_at(target);
    // Overwriting removes what stands at the target first: the package must
    // never replace a document it packs, whatever link leads from one to
    // the other.
    if (occupied) {
        const QString document = _document_at(target);
        if (!document.isEmpty()) {
            const QString shown = shown_path(document);
            dialogs().warning(root, QStringLiteral("注意"), QStringLiteral("保存位置不能是要打包的文件：\n") + shown);
            logger().warning(QStringLiteral("保存位置是要打包的文件: %1").arg(shown));
            return {std::nullopt, true};
        }
    }
    // What would make the run fail after the old package is gone is told
    // now, while nothing has been removed or staged.
    if (const QString refusal = _target_refusal(target, occupied); !refusal.isEmpty()) {
        dialogs().warning(root, QStringLiteral("注意"), refusal);
        logger().warning(QStringLiteral("无法保存到 %1: %2")
                             .arg(shown_path(target), QString(refusal).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        return {std::nullopt, true};
    }
    if (occupied
        && !dialogs().question(root, QStringLiteral("确认覆盖"),
                               QStringLiteral("文件已存在：\n") + file_name_of(target)
                                   + QStringLiteral("\n\n是否覆盖？"))) {
        logger().info(QStringLiteral("用户拒绝覆盖，操作取消"));
        return {};
    }
    return {ChosenTarget{target, occupied, std::move(lock)}};
}

QString EncryptedPackerApp::_target_refusal(const QString& target, bool occupied) const
{
    const QFileInfo info(target);
    if (is_reserved_device_name(info.fileName()))
        return QStringLiteral("文件名不能是 Windows 的设备名（如 CON、NUL、COM1）：\n") + info.fileName();
    if (const QString refusal = target_name_refusal(target); !refusal.isEmpty())
        return refusal;
    if (const QString reason = folder_unwritable_reason(info.absolutePath()); !reason.isEmpty())
        return reason;
    if (occupied && has_read_only_attribute(target))
        return QStringLiteral("旧文件带有只读属性，无法覆盖：\n") + shown_path(target)
               + QStringLiteral("\n请在文件属性中取消“只读”后重试。");
    qint64 document_bytes = 0;
    for (const DocumentSlot* slot : slots_in_use(bid_auction_mode()))
        document_bytes += QFileInfo(document_path(*slot)).size();
    return free_space_shortage(QDir::tempPath(), info.absolutePath(), document_bytes);
}

QString EncryptedPackerApp::_document_at(const QString& target) const
{
    // The documents of the mode as it stands, with their paths as the form
    // holds them now.
    for (const DocumentSlot* slot : slots_in_use(bid_auction_mode())) {
        const QString path = document_path(*slot);
        if (is_same_file(path, target))
            return path;
    }
    return {};
}

PackagingOrder EncryptedPackerApp::_packaging_order(const ChosenTarget& target, const QString& cleaned_supplier_name,
                                                    const Secret* password, PackagingForm& form) const
{
    PackagingOrder order;
    // The mode and the paths are asked for while the run goes on: the run
    // keeps no path from validation.
    order.form = &form;
    order.supplier_name = cleaned_supplier_name;
    order.target = target.path;
    order.replace_existing = target.occupied;
    order.password = password;
    order.lock = target.lock.get();
    return order;
}

void EncryptedPackerApp::_report_end(PackagingRun& run, const PackagingResult& result, const QString& target,
                                     bool encrypted)
{
    if (result.end != PackagingEnd::written || run.window_closed())
        _report_old_package(result);
    if (!run.window_closed()) {
        switch (result.end) {
        case PackagingEnd::old_target_kept:
            dialogs().error(root, QStringLiteral("错误"),
                            QStringLiteral("无法删除旧文件：\n") + result.failure.description);
            logger().error(QStringLiteral("删除旧文件失败: %1").arg(result.failure.description));
            _enable_generate_btn();
            return; // nothing was staged
        case PackagingEnd::staging_failed:
            dialogs().error(root, QStringLiteral("错误"), QStringLiteral("生成失败：") + result.failure.description);
            logger().exception(QStringLiteral("打包异常"), result.failure.details);
            _enable_generate_btn();
            return; // nothing was staged
        case PackagingEnd::written: {
            // The new package stands proven at the target: the old one's
            // copy beside it has served.
            if (result.old_package && !result.old_package->in_trash) {
                const QString kept = run.remove_set_aside_copy(*result.old_package);
                if (kept.isEmpty())
                    logger().info(
                        QStringLiteral("已删除改名保留的旧文件: %1").arg(shown_path(result.old_package->path)));
                else
                    logger().warning(QStringLiteral("改名保留的旧文件未能删除: %1（%2）")
                                         .arg(shown_path(result.old_package->path), kept));
            }
            logger().info(
                QStringLiteral("文件生成成功: %1 (%2 bytes)").arg(shown_path(target), QString::number(result.size)));
            // Never the password itself: only that the one set in the form opens it.
            const QString last_line = encrypted ? QStringLiteral("\n（已加密，打开时请使用您在本窗口中设置的密码）")
                                                : QStringLiteral("\n（未加密，明文打包）");
            dialogs().information(root, QStringLiteral("成功"),
                                  QStringLiteral("投标文件已生成！\n\n文件名：") + file_name_of(target)
                                      + QStringLiteral("\n大小：") + format_megabytes(result.size, 2)
                                      + QStringLiteral(" MB") + last_line);
            break;
        }
        case PackagingEnd::too_large:
            dialogs().warning(root, QStringLiteral("注意"),
                              QStringLiteral("加密打包的投标文件大小超过 ")
                                  + QString::number(MAX_TOTAL_FILE_SIZE / 1024 / 1024)
                                  + QStringLiteral(" MB，\n请重新优化投标文件！"));
            logger().warning(QStringLiteral("最终文件超限: %1 bytes").arg(result.size));
            break;
        case PackagingEnd::write_failed:
            // The writer's own failure is in the log already.
            dialogs().error(root, QStringLiteral("错误"), QStringLiteral("文件生成失败，请查看日志。"));
            logger().error(QStringLiteral("文件生成失败"));
            break;
        case PackagingEnd::failed:
            // Stopped before the completion step: no timer will hide the
            // area, and "[处理中]" must not stay on screen after the box.
            if (!run.completion_shown())
                _hide_progress();
            dialogs().error(root, QStringLiteral("错误"), QStringLiteral("生成失败：") + result.failure.description);
            logger().exception(QStringLiteral("打包异常"), result.failure.details);
            break;
        case PackagingEnd::cancelled: break;
        }
        _enable_generate_btn();
        set_status(form_layout::IDLE_STATUS, form_layout::IDLE_STATUS_COLOR);
    }
    if (result.staging_folder.isEmpty())
        return;
    if (result.staging_removed)
        logger().debug(QStringLiteral("临时目录已清理: %1").arg(shown_path(result.staging_folder)));
    else
        logger().warning(
            QStringLiteral("临时目录清理异常 (%1): %2").arg(shown_path(result.staging_folder), result.staging_error));
}

void EncryptedPackerApp::_report_old_package(const PackagingResult& result)
{
    if (result.old_package)
        logger().warning((result.old_package->in_trash ? QStringLiteral("旧文件现位于回收站: %1")
                                                       : QStringLiteral("旧文件已改名保留在: %1"))
                             .arg(shown_path(result.old_package->path)));
}
