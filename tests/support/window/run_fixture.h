#pragma once

// A packaging run from the Generate button to its end, through scripted
// dialogs: a window on documents of the test's own, with a temporary folder
// and a log of its own, and ways to look at everything a run leaves.

#include "support/window/app_fixture.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QPushButton;

// One entry of a package, read back with libzip's own reader.
struct PackageEntry {
    QString name;
    QByteArray content; // "<unopened>" or "<unreadable>" when it cannot be read
};

// The entries in archive order; an empty password reads a plain package.
// Nothing when the file is no archive.
QList<PackageEntry> read_package(const QString& path, const QString& password);

struct RunFixture {
    // `adjust` changes the application's environment (a writer of the
    // test's own, say) before the window is built.
    explicit RunFixture(const std::function<void(AppEnvironment&)>& adjust = {});
    ~RunFixture();

    QTemporaryDir work;
    QString temp_root, docs, out; // the temporary folder, the documents, the targets
    QString pdf, word, quote;     // the three documents, set in the form
    QString log_path;
    QString trash_home;     // XDG_DATA_HOME: the desktop trash of the run
    QString working_folder; // the process's, given back at the end
    std::unique_ptr<AppFixture> fixture;
    QList<QString> progress; // every progress update's text, in order

    EncryptedPackerApp& app() { return *fixture->app; }
    ScriptedDialogs& dialogs() { return fixture->dialogs; }
    QString target(const QString& name = QStringLiteral("包.qelto")) const;

    void set_password(const QString& password);
    // The drive of the targets has no trash from now on: the user's trash
    // cannot be made, and the run's working folder (where Qt would put one
    // instead) is a folder of the test's own.
    void without_trash();
    QString log() const;
    // Where the log says the old package at `target` went in the trash;
    // empty when the log has no such line.
    QString trashed_path(const QString& target) const;
    // Where the log says the old package at `target` went, in the trash or
    // beside the target; empty when the log has no such line.
    QString old_package_place(const QString& target) const;
    // The staging folders left in the temporary folder.
    QStringList staging_folders() const;
    QPushButton* generate_button() const;
    // The boxes shown, file dialogs left out.
    QList<ScriptedDialogs::Shown> boxes() const;
    bool fields_emptied();
    // The status line shows its idle text in green.
    bool status_idle() const;
};
