#pragma once

// The run's own file beside the target: the writer creates it, writes the
// package into it, flushes it to the medium and reads it back from there;
// only then does it get the target's name (a rename in the same folder,
// whose record is flushed in turn), so that the target never names a
// package that is half written, unproven or not yet on the medium. Its
// name is hidden (a leading dot; the hidden attribute on Windows) and
// carries the target's key, so that the next run into the folder can tell
// by the target's lock whether the run that left it is still alive.
// Every removal names the draft by its own unique name; once published,
// the package is removed only while the target still names that file.

#include "packaging/common/failure.h"

#include <QString>

#include <cstdint>
#include <optional>

// The file a published draft became, told apart from any other that later
// comes to stand at the target.
struct PublishedPackage {
    QString target;
    std::uint64_t device = 0; // the volume's serial number on Windows
    std::uint64_t file = 0;   // the inode, or the file index on Windows
    bool published = false;
};

class PackageDraft {
public:
    // A fresh draft name beside `target`; nothing is created yet.
    explicit PackageDraft(const QString& target);
    // Removes the draft unless it was published.
    ~PackageDraft();
    PackageDraft(const PackageDraft&) = delete;
    PackageDraft& operator=(const PackageDraft&) = delete;

    const QString& target() const { return target_; }
    const QString& path() const { return path_; }

    // Gives the finished draft the target's name and flushes the folder's
    // record of it (MOVEFILE_WRITE_THROUGH on Windows). On false the draft
    // keeps its own name and `failure` says why.
    bool publish(Failure* failure);
    const PublishedPackage& published() const { return published_; }

    // Removes the draft by its own name; empty when nothing is left,
    // otherwise why it stays, for the log.
    QString discard() const;

private:
    QString target_;
    QString path_;
    PublishedPackage published_;
};

// The name of a new draft for the target of `key` (TargetLock::key_of).
QString draft_file_name(const QString& key);
// The target key a draft's file name carries; nothing for any other name.
std::optional<QString> draft_key(const QString& file_name);

// Creates the draft file, which must not exist yet, for writing alone:
// its descriptor, or -1 with errno set. Hidden on Windows.
int create_draft_file(const QString& path);

// Removes the package a run published but whose run the user never saw
// end, while the target still names that file.
void discard_package(const PublishedPackage& package);
