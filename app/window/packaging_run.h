#pragma once

#include "app/window/background_task.h"
#include "app/window/close_during_run.h"
#include "packaging/documents/document_check.h"
#include "packaging/packaging_job.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class RunView;

// The window's side of one packaging run. The job runs on a worker thread
// while the UI thread keeps the window alive; what the job reports becomes
// log lines at once, and progress and status on the UI thread, in the
// order reported. Steps of the bar within a stage that the UI thread has
// not shown yet give way to the latest one. The job's questions about the
// form are answered on the UI thread, where the form's fields live.
class PackagingRun : public PackagingListener, public PackagingForm {
public:
    explicit PackagingRun(RunView& view);

    // Looks inside the documents off the UI thread, the status line saying
    // so meanwhile; closing the window cancels it.
    DocumentCheckReport check_documents(const QList<DocumentToCheck>& documents);
    PackagingResult run(const PackagingOrder& order, const ArchiveWriter& writer);
    // Removes, off the UI thread, a package the user will never be told of.
    void discard(const PublishedPackage& package);
    // Removes, off the UI thread, the old package's copy set aside beside
    // the target once the run has succeeded; empty, or why it stays.
    QString remove_set_aside_copy(const OldPackagePlace& place);

    // The window was closed: the job stops and the run ends showing nothing.
    void close_window();
    bool window_closed() const { return window_closed_; }
    // Whether the package is being made: past the input and document checks.
    bool packaging_started() const { return packaging_started_; }
    // Where this run has moved the file that stood at the target: what
    // closing the window now would cost, told from here alone.
    std::optional<OldPackagePlace> old_package() const;
    // Whether the job (or the removal of its package) is still at work.
    bool job_running() const { return task_.working(); }
    // The completion step was shown and its timer will hide the progress.
    bool completion_shown() const { return completion_shown_; }

    void leftover_draft_found(const QString& path, const QString& reason) override;
    void old_target_moved(const QString& target, const OldPackagePlace& place) override;
    void staging_created(const QString& folder) override;
    void copying_started(int total) override;
    void document_copied(const QString& source_name, const QString& staged_name, int copied, int total) override;
    void writing_started(bool encrypted) override;
    void entry_written(const QString& entry_name, int written, int total) override;
    void entry_progress(int written, int total, qint64 done, qint64 size) override;
    void checking_progress(qint64 compared, qint64 total) override;
    void package_verified(int entries) override;
    void writing_ended(const Failure* failure) override;

    bool bid_auction_mode() override;
    QString document_path(const DocumentSlot& slot) override;

private:
    // Runs `call` on the UI thread unless the window has been closed by then.
    void on_ui_thread(std::function<void()> call);
    // The same for a step of the bar between two that must be seen: it
    // replaces the step still waiting for the UI thread, if there is one,
    // so that a UI thread kept from its core (Windows' workers on two
    // cores, wine, which ignores their lower priority) catches up with one
    // repaint instead of one for every step it missed.
    void latest_step_on_ui_thread(std::function<void()> show);

    // A step posted to the UI thread and not yet shown there.
    struct WaitingStep {
        std::mutex mutex;
        std::function<void()> show; // empty once the UI thread took it
    };

    RunView& view_;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex old_package_mutex_;
    std::optional<OldPackagePlace> old_package_; // under old_package_mutex_
    BackgroundTask task_;
    bool encrypted_ = false;         // the job's thread only
    int shown_step_ = -1;            // the job's thread only: the last bar step or percentage posted
    bool window_closed_ = false;     // the UI thread only
    bool packaging_started_ = false; // the UI thread only
    bool completion_shown_ = false;  // the UI thread only
    // The job's thread only: the step that later ones may replace.
    std::shared_ptr<WaitingStep> waiting_step_;
};
