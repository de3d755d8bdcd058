#pragma once

// The folders a writer test packs between, fresh for every test: the
// staging folder the writer reads and the output folder the package goes
// to, both empty, in a temporary work folder.

#include <QString>
#include <QTemporaryDir>

#include <memory>

class WriterFolders {
public:
    // Replaces the folders of the test before; false when they cannot be made.
    bool renew();

    const QString& staging() const { return staging_; }
    const QString& out() const { return out_; }
    // A path beside the two folders.
    QString work_path(const QString& name) const { return work_->filePath(name); }
    // A file of that name in the staging folder.
    QString staged(const QString& name) const;
    // The package in the output folder.
    QString save_path() const;

private:
    std::unique_ptr<QTemporaryDir> work_;
    QString staging_;
    QString out_;
};
