#pragma once

// What the read-back holds one entry of a finished package to: written by
// the writer, read by every check of an entry.

#include "packaging/common/document_digest.h"
#include "packaging/read_back/package_layout.h"
#include "packaging/writing/parallel_deflate.h"

#include <QString>

#include <optional>

struct ExpectedEntry {
    QString staged_path; // the staged file the entry was written from
    QString entry_name;  // its name in the package
    EntryLayout layout;  // its headers as the writer meant them
    // The digest of the document the staged file was copied from: the
    // entry must give the bidder's own bytes, whatever befell the copy.
    std::optional<DocumentDigest> source_digest;
    // The Deflate stream as the writer produced it, where it deflated the
    // entry itself (the program's own codec): even a change that inflates
    // to the same bytes must show, and the chunks can be inflated apart.
    std::optional<DeflatedStream> deflated;
};
