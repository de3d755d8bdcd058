#pragma once

// What an Office file that is not a ZIP archive is. Word saves a document
// with an open password as a compound file (the old binary container) that
// holds the encrypted package beside an "EncryptionInfo" stream; the old
// .doc format is a compound file too, without that stream.

#include <QString>

enum class CompoundFileKind {
    not_compound, // no compound-file signature, or a directory that cannot be read
    encrypted,    // a compound file with an "EncryptionInfo" stream
    other,        // any other compound file
};

CompoundFileKind sniff_compound_file(const QString& path);
