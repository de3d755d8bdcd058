#pragma once

// The staging folder of one packaging run and the copies made into it.

#include "packaging/common/document_digest.h"

#include <QString>
#include <QStringList>

#include <functional>

// Creates a fresh folder "qelto_<process id>_XXXXXX" in the system temporary
// folder, readable by its owner only. Returns its path, or an empty text with `error` set.
QString create_staging_folder(QString* error);

// Removes the staging folders that runs of processes no longer alive left
// in the system temporary folder (a killed run cannot clean up). Returns the
// folders removed.
QStringList remove_abandoned_staging_folders();

// Copies `source` to `target` with its content and its modification and
// access times. Copies in chunks and stops when `cancelled` returns true.
// `digest`, when given, receives the digest of the bytes read from the
// source. Returns false with a description in `error`; a partial target is
// removed.
bool copy_document(const QString& source, const QString& target, QString* error,
                   const std::function<bool()>& cancelled = {}, DocumentDigest* digest = nullptr);

// Removes the folder with everything in it. Returns false with a
// description when anything stays.
bool remove_folder_tree(const QString& path, QString* error);
