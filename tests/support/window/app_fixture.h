#pragma once

#include "app/window/encrypted_packer_app.h"
#include "support/window/scripted_dialogs.h"

#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

// One window with its application, built on scripted dialogs and an
// application directory of its own (empty unless a test puts icons there).
struct AppFixture {
    explicit AppFixture(Capabilities capabilities = {true, true});
    // With a change to the environment (a writer of the test's own, say).
    explicit AppFixture(const std::function<void(AppEnvironment&)>& adjust);
    ~AppFixture();

    // Shows the window and waits until it is on screen, so that geometry
    // and painting are real.
    bool show();
    // Lets pending layout requests run, so positions reflect the last change.
    void settle() const;

    QTemporaryDir app_dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<EncryptedPackerApp> app;
};

// The application directory (and so the icon directory) of the next
// AppFixture; reset by each fixture to its own empty folder.
void use_app_dir(const QString& dir);

// Builds the application on an existing window and directory; for tests that
// place icon files before the form is built.
std::unique_ptr<EncryptedPackerApp> make_app(QWidget* root, ScriptedDialogs& dialogs, Capabilities capabilities,
                                             const std::function<void(AppEnvironment&)>& adjust = {});
