// Shows the real window in a process of its own, on whatever screen the
// platform gives it (tests set the offscreen screen's size and Qt's scale
// factor, or run it on a virtual X display under a window manager), shows
// the progress area, and prints as one JSON object where
// the window and everything in it stand:
//
//   window_driver [--app-dir DIR] [--heading-png PATH]
//
// --app-dir points the application directory (icons) at DIR; --heading-png
// saves the heading as painted, in device pixels.
#include "app/app_paths.h"
#include "app/capabilities.h"
#include "app/encrypted_packer_app.h"
#include "app/heading_label.h"
#include "app/program_application.h"
#include "support/app_internals.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

QJsonArray rect_json(const QRect& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

QJsonArray size_json(const QSize& size)
{
    return {size.width(), size.height()};
}

QString text_of(const QWidget* widget)
{
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    return QString();
}

} // namespace

int main(int argc, char** argv)
{
    QString app_dir;
    QString heading_png;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--app-dir") == 0)
            app_dir = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--heading-png") == 0)
            heading_png = QString::fromLocal8Bit(argv[i + 1]);
    }

    detect_capabilities();
    ProgramApplication application(argc, argv);
    if (!app_dir.isEmpty())
        set_app_dir_for_testing(app_dir);
    QWidget root;
    EncryptedPackerApp packer(&root);
    root.show();
    if (!QTest::qWaitForWindowExposed(&root))
        return 2;
    // Under a window manager the frame comes a moment after the window.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        static_cast<void>(QTest::qWaitFor([&] { return root.frameGeometry() != root.geometry(); }, 3000));
    internals(packer)._show_progress(1, 3, QStringLiteral("复制文件中..."));

    QJsonObject report;
    report["available"] = rect_json(root.screen()->availableGeometry());
    report["dpr"] = root.devicePixelRatioF();
    report["frame"] = rect_json(root.frameGeometry());
    report["client"] = rect_json(root.geometry());
    report["min"] = size_json(root.minimumSize());
    report["max"] = size_json(root.maximumSize());
    report["form"] = rect_json(internals(packer).main_frame->geometry());
    QJsonArray controls;
    for (QWidget* widget : internals(packer).main_frame->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        const QRect in_window(widget->mapTo(&root, QPoint(0, 0)), widget->size());
        controls.append(QJsonObject{
            {"class", widget->metaObject()->className()}, {"text", text_of(widget)}, {"rect", rect_json(in_window)}});
    }
    report["controls"] = controls;
    if (internals(packer).title_icon) {
        const auto* heading = static_cast<const HeadingLabel*>(internals(packer).title_label);
        report["heading_image"] = QJsonObject{{"device", size_json(internals(packer).title_icon->size())},
                                              {"dpr", internals(packer).title_icon->devicePixelRatio()},
                                              {"rect", rect_json(heading->image_rect())}};
    }
    if (!heading_png.isEmpty() && !internals(packer).title_label->grab().toImage().save(heading_png, "PNG"))
        return 3;
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}
