#include "packaging/packaging_job.h"

#include "packaging/common/shown_path.h"
#include "packaging/input/rules.h"
#include "packaging/staging.h"
#include "packaging/target/same_file.h"
#include "packaging/writing/leftover_drafts.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <exception>
#include <optional>

namespace {

class Job {
public:
    Job(const PackagingOrder& order, PackagingListener& listener, const std::atomic<bool>& cancelled,
        const ArchiveWriter& writer)
        : order_(order)
        , listener_(listener)
        , cancelled_(cancelled)
        , writer_(writer ? writer : write_package)
    {
    }

    PackagingResult run()
    {
        if (order_.lock)
            for (const LeftoverDraft& draft :
                 remove_leftover_drafts(QFileInfo(order_.target).absolutePath(), *order_.lock))
                listener_.leftover_draft_found(draft.path, draft.reason);
        // The package file is about to be written under the chosen name: a
        // run that fails later must leave nothing there.
        if (order_.replace_existing) {
            const OldTargetMove move = move_old_target(order_.target, QDateTime::currentDateTime());
            if (!move.moved)
                return ended(PackagingEnd::old_target_kept, move.description);
            old_package_ = move.place;
            listener_.old_target_moved(order_.target, move.place);
        }

        QString staging_error;
        staging_ = create_staging_folder(&staging_error);
        if (staging_.isEmpty())
            return ended(PackagingEnd::staging_failed, staging_error,
                         QStringLiteral("无法创建临时目录: %1").arg(staging_error));
        listener_.staging_created(staging_);

        PackagingResult result;
        try {
            result = staged_run();
        } catch (const std::exception& error) {
            const QString description = QString::fromLocal8Bit(error.what());
            result = ended(PackagingEnd::failed, description, description);
        }
        if (stopped() && result.end == PackagingEnd::written) {
            // The request to stop came after the package was finished: nobody
            // will be told of it, so it must not stay.
            discard_package(result.package);
            result = ended(PackagingEnd::cancelled);
        }
        clean_up(result);
        return result;
    }

private:
    PackagingResult ended(PackagingEnd end, const QString& description = {}, const QString& details = {},
                          qint64 size = 0) const
    {
        PackagingResult result;
        result.end = end;
        result.failure = {description, details};
        result.size = size;
        result.old_package = old_package_;
        return result;
    }

    bool stopped() const { return cancelled_.load(); }

    PackagingResult staged_run()
    {
        const bool bid_auction_mode = order_.form->bid_auction_mode();
        if (const std::optional<Failure> failure = stage_documents(slots_in_use(bid_auction_mode)))
            return ended(PackagingEnd::failed, failure->description, failure->details);
        if (stopped())
            return ended(PackagingEnd::cancelled);

        // The draft is removed at every end but the one that publishes it.
        PackageDraft draft(order_.target);
        listener_.writing_started(order_.password != nullptr);
        Failure failure;
        const bool written = write_archive(draft, &failure);
        // The size the draft holds: whatever stands at the target is not
        // this run's.
        const QFileInfo finished(draft.path());
        const bool present = written && finished.isFile();
        const qint64 size = present ? finished.size() : 0;
        const bool publishing = present && size <= MAX_TOTAL_FILE_SIZE && !stopped();
        const bool published = publishing && draft.publish(&failure);
        // Whatever did not get the target's name goes now, by its own name.
        const QString left = published ? QString() : draft.discard();
        const bool writing_failed = !written || published != publishing;
        if (writing_failed && !left.isEmpty())
            failure.details += (failure.details.isEmpty() ? QString() : QStringLiteral("\n")) + left;
        listener_.writing_ended(writing_failed ? &failure : nullptr);
        if (stopped()) {
            discard_package(draft.published());
            return ended(PackagingEnd::cancelled);
        }
        if (!present || writing_failed)
            return ended(PackagingEnd::write_failed);
        if (published) {
            PackagingResult result = ended(PackagingEnd::written, {}, {}, size);
            result.package = draft.published();
            return result;
        }
        if (!left.isEmpty())
            return ended(PackagingEnd::failed, left, QStringLiteral("无法删除超限文件: %1").arg(left));
        return ended(PackagingEnd::too_large, {}, {}, size);
    }

    // Copies the documents into the staging folder under their staged names.
    std::optional<Failure> stage_documents(const QList<const DocumentSlot*>& in_use)
    {
        const int total = static_cast<int>(in_use.size());
        listener_.copying_started(total);
        int copied = 0;
        for (const DocumentSlot* slot : in_use) {
            if (stopped())
                return std::nullopt;
            // The path as it stands now: one typed or dropped during an
            // earlier copy is the one packed.
            const QString source = order_.form->document_path(*slot);
            const QString staged_name = sanitize_filename_component(slot->entry_name(order_.supplier_name));
            const QString staged_path = QDir(staging_).filePath(staged_name);
            QString copy_error;
            DocumentDigest digest{};
            if (!copy_document(
                    source, staged_path, &copy_error, [this] { return stopped(); }, &digest)) {
                if (stopped())
                    return std::nullopt;
                return Failure{
                    copy_error,
                    QStringLiteral("复制 %1 → %2 失败: %3").arg(shown_path(source), staged_name, copy_error)};
            }
            source_digests_.insert(staged_name, digest);
            listener_.document_copied(QFileInfo(source).fileName(), staged_name, ++copied, total);
        }
        return std::nullopt;
    }

    bool write_archive(const PackageDraft& draft, Failure* failure)
    {
        ArchiveCallbacks callbacks;
        callbacks.entry_written = [this](const QString& entry_name, int written, int total) {
            listener_.entry_written(entry_name, written, total);
        };
        callbacks.entry_progress = [this](int written, int total, qint64 done, qint64 size) {
            listener_.entry_progress(written, total, done, size);
        };
        callbacks.checking_progress = [this](qint64 compared, qint64 total) {
            listener_.checking_progress(compared, total);
        };
        callbacks.cancelled = [this] { return stopped(); };
        callbacks.package_verified = [this](int entries) { listener_.package_verified(entries); };
        return writer_(draft, staging_, source_digests_, order_.password, callbacks, failure);
    }

    void clean_up(PackagingResult& result) const
    {
        result.staging_folder = staging_;
        result.staging_removed = remove_folder_tree(staging_, &result.staging_error);
    }

    const PackagingOrder& order_;
    PackagingListener& listener_;
    const std::atomic<bool>& cancelled_;
    ArchiveWriter writer_;
    QString staging_;
    SourceDigests source_digests_;
    std::optional<OldPackagePlace> old_package_;
};

} // namespace

PackagingResult run_packaging_job(const PackagingOrder& order, PackagingListener& listener,
                                  const std::atomic<bool>& cancelled, const ArchiveWriter& writer)
{
    return Job(order, listener, cancelled, writer).run();
}
