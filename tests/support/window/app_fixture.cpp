#include "support/window/app_fixture.h"

#include "app/startup/app_paths.h"

#include <QApplication>
#include <QLayout>
#include <QTest>

#include <stdexcept>

void use_app_dir(const QString& dir)
{
    set_app_dir_for_testing(dir);
}

std::unique_ptr<EncryptedPackerApp> make_app(QWidget* root, ScriptedDialogs& dialogs, Capabilities capabilities,
                                             const std::function<void(AppEnvironment&)>& adjust)
{
    AppEnvironment environment;
    environment.capabilities = capabilities;
    environment.dialogs = &dialogs;
    environment.exit_process = [](int code) {
        throw std::runtime_error("the process would end with status " + std::to_string(code));
    };
    if (adjust)
        adjust(environment);
    return std::make_unique<EncryptedPackerApp>(root, std::move(environment));
}

AppFixture::AppFixture(Capabilities capabilities)
    : root(std::make_unique<QWidget>())
{
    use_app_dir(app_dir.path());
    app = make_app(root.get(), dialogs, capabilities);
}

AppFixture::AppFixture(const std::function<void(AppEnvironment&)>& adjust)
    : root(std::make_unique<QWidget>())
{
    use_app_dir(app_dir.path());
    app = make_app(root.get(), dialogs, {true, true}, adjust);
}

AppFixture::~AppFixture()
{
    app.reset();
    root.reset();
}

bool AppFixture::show()
{
    root->show();
    const bool exposed = QTest::qWaitForWindowExposed(root.get());
    settle();
    return exposed;
}

void AppFixture::settle() const
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}
