#pragma once

// One packaging run without a window: it removes the drafts earlier runs
// left beside the target, moves what stands at the target aside, stages the
// documents in a fresh folder, writes the package into its draft, holds it
// to the size limit, gives it the target's name and cleans up. It blocks the thread it runs on and
// tells a listener, on that thread, what happens as it happens; the caller
// decides what the user sees and what the log gets.

#include "packaging/archive_writer.h"
#include "packaging/input/secret.h"
#include "packaging/target/old_target.h"
#include "packaging/target/target_lock.h"
#include "packaging/writing/package_draft.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

struct DocumentSlot;

// The form the run was started from. The user may go on changing it while
// the run goes on, so the job asks for each value at the moment it counts.
// Asked on the job's thread.
class PackagingForm {
public:
    virtual ~PackagingForm() = default;
    // Asked once, when the staging folder exists: which slots are packed.
    virtual bool bid_auction_mode() = 0;
    // Asked right before the slot's document is copied: its path as it
    // stands in the form, untrimmed.
    virtual QString document_path(const DocumentSlot& slot) = 0;
};

// What one run is asked to make.
struct PackagingOrder {
    PackagingForm* form = nullptr;
    QString supplier_name; // the cleaned company name; the bid documents' entry names begin with it
    QString target;
    bool replace_existing = false;    // something stands at the target and is to go first
    const Secret* password = nullptr; // null: a plain package
    // The target's lock, which the caller holds for the whole run. Null:
    // nothing tells which drafts beside the target are left over, and none
    // is removed.
    const TargetLock* lock = nullptr;
};

enum class PackagingEnd {
    written,         // the package stands at the target, within the size limit
    too_large,       // the finished package was over the limit and has been removed
    old_target_kept, // what stood at the target could not be moved; nothing was staged
    staging_failed,  // the staging folder could not be created
    write_failed,    // the archive writer failed, or left no file at the target
    failed,          // any other failure once the staging folder exists
    cancelled,       // stopped on request; no package of this run stays at the target
};

struct PackagingResult {
    PackagingEnd end = PackagingEnd::failed;
    qint64 size = 0;          // of the finished package (written, too_large)
    Failure failure;          // of a failure: for the user, and for the log
    PublishedPackage package; // the file that got the target's name (written)
    // Where the file that stood at the target went; nothing when none was moved.
    std::optional<OldPackagePlace> old_package;
    QString staging_folder; // empty when none was created
    bool staging_removed = false;
    QString staging_error; // why the staging folder stays
};

// Called on the job's thread, in the order the steps happen.
class PackagingListener {
public:
    virtual ~PackagingListener() = default;
    // A draft an earlier run left beside the target; `reason` empty when
    // it was removed, otherwise why it stays.
    virtual void leftover_draft_found(const QString& path, const QString& reason) = 0;
    // The old file left the target's name for `place`.
    virtual void old_target_moved(const QString& target, const OldPackagePlace& place) = 0;
    virtual void staging_created(const QString& folder) = 0;
    virtual void copying_started(int total) = 0;
    virtual void document_copied(const QString& source_name, const QString& staged_name, int copied, int total) = 0;
    virtual void writing_started(bool encrypted) = 0;
    virtual void entry_written(const QString& entry_name, int written, int total) = 0;
    // Within an entry: `written` complete of `total`, and of the one under
    // way `done` bytes of its `size` written.
    virtual void entry_progress(int written, int total, qint64 done, qint64 size) = 0;
    // The finished package is being read back: `compared` bytes of `total`
    // found as meant, first with 0 as the check begins.
    virtual void checking_progress(qint64 compared, qint64 total) = 0;
    // The finished package was read back and matched its staged files.
    virtual void package_verified(int entries) = 0;
    // The writing is over: the package got the target's name, or it did
    // not. `failure` is null unless the writer or the rename failed (a
    // package over the limit, or a stop, is no failure of the writing).
    virtual void writing_ended(const Failure* failure) = 0;
};

// Runs the whole job. `cancelled` is polled between and within the steps.
// `writer` empty: write_package.
PackagingResult run_packaging_job(const PackagingOrder& order, PackagingListener& listener,
                                  const std::atomic<bool>& cancelled, const ArchiveWriter& writer = {});
