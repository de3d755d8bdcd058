#pragma once

// Turns a staging folder into the package file: one ZIP entry per regular
// file directly in the folder, in ascending code-point order of the names,
// Deflate, UTF-8 names with bit 11, the file's modification time, and for
// the encrypted kind WinZip AES-256 with the password's UTF-8 bytes.
// The writer writes into a draft beside the target (package_draft.h),
// puts the finished file on the storage medium (medium.h), reads it back
// from there and compares every entry with its staged file
// (package_verifier.h); only a package so proven gets the target's name.
// Every failure ends in false with nothing left of the writer's and is
// described to the caller, who decides what to tell the user and the log.

#include "packaging/common/document_digest.h"
#include "packaging/common/failure.h"
#include "packaging/input/secret.h"
#include "packaging/writing/package_draft.h"

#include <QString>

#include <functional>

struct ArchiveCallbacks {
    // After each entry is completely written: its name, written so far,
    // total entries. Called on the thread that runs the writer.
    std::function<void(const QString& entry_name, int written, int total)> entry_written;
    // While an entry is written: `written` entries complete of `total`,
    // and of the one under way `done` bytes of its `size` handed to the
    // archive. Called on the thread that runs the writer.
    std::function<void(int written, int total, qint64 done, qint64 size)> entry_progress;
    // While the finished package is read back: the bytes of the staged
    // files found equal so far, of `total`; first with 0 as the check
    // begins. Called on the thread that runs the writer.
    std::function<void(qint64 compared, qint64 total)> checking_progress;
    // Polled while writing; true stops the writer, which then fails.
    std::function<bool()> cancelled;
    // Once the finished package has been read back and every entry matched
    // its staged file: the number of entries.
    std::function<void(int entries)> package_verified;
};

enum class ArchiveCodec {
    Libzip,   // libzip compresses (its default level) and encrypts
    Parallel, // the program deflates on all cores and encrypts over OpenSSL
};

struct ArchiveOptions {
    ArchiveCodec codec = ArchiveCodec::Parallel;
    int threads = 0; // 0: worker_thread_count's default
    // The digest of each staged file's source: when given, every entry read
    // back must match the document it was copied from, not only its staged
    // copy.
    SourceDigests source_digests;
    // Called on the writer's thread once the package is complete and
    // flushed to the medium, just before it is read back, with the path of
    // the draft that holds it. Tests damage the finished file here.
    std::function<void(const QString& draft_path)> after_close;
};

// Writes the package into the draft, which must not exist yet, and proves
// it there; the draft is left for its owner to publish. `password` null:
// plain. On false nothing of the draft is left.
bool write_into_draft(const PackageDraft& draft, const QString& temp_dir, const Secret* password,
                      const ArchiveCallbacks& callbacks, const ArchiveOptions& options, Failure* failure);

// A whole package at `save_path`: written into a draft beside it, proven and
// given its name. The writers borrow the password for the call; `failure`,
// when given, receives the description of a failure.
bool write_encrypted_archive(const QString& save_path, const QString& temp_dir, const Secret& password,
                             const ArchiveCallbacks& callbacks = {}, const ArchiveOptions& options = {},
                             Failure* failure = nullptr);
bool write_plain_archive(const QString& save_path, const QString& temp_dir, const ArchiveCallbacks& callbacks = {},
                         const ArchiveOptions& options = {}, Failure* failure = nullptr);

// Writes the package from the staging folder into the run's draft; `sources`
// holds the digest of each staged file's source, which its entry must
// match; `password` null: plain. On false it has set `failure` and left
// nothing of the draft.
using ArchiveWriter =
    std::function<bool(const PackageDraft& draft, const QString& temp_dir, const SourceDigests& sources,
                       const Secret* password, const ArchiveCallbacks& callbacks, Failure* failure)>;

// The program's own writers, the encrypted one when `password` is given.
bool write_package(const PackageDraft& draft, const QString& temp_dir, const SourceDigests& sources,
                   const Secret* password, const ArchiveCallbacks& callbacks, Failure* failure);

// Whether the ZIP writer of this build can encrypt with WinZip AES-256
// (libzip can be built without a crypto backend).
bool aes_archives_supported();
