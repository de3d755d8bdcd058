// Shows the real window in a process of its own, on whatever screen the
// platform gives it (tests set the offscreen screen's size and Qt's scale
// factor, or run it on a virtual X display under a window manager), shows
// the progress area, and prints as one JSON object where the window and
// everything in it stand, where the progress area and the status line stand
// as it shows and where the view stands before it shows and once it has
// hidden, and where each control stands once the form is scrolled to it:
//
//   window_driver [--app-dir DIR] [--heading-png PATH] [--window-png PATH]
//                 [--scrolled-png PATH]
//
// --app-dir points the application directory (icons) at DIR; --heading-png
// saves the heading as painted, in device pixels; --window-png the window;
// --scrolled-png the window scrolled to the form's last control.
#include "app/startup/app_paths.h"
#include "app/startup/capabilities.h"
#include "app/startup/program_application.h"
#include "app/widgets/average_char_width.h"
#include "app/widgets/heading_label.h"
#include "app/window/encrypted_packer_app.h"
#include "support/window/app_internals.h"
#include "support/window/window_widgets.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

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

// Scrolls as little as brings a span of the form into a view of `view`
// pixels; a span longer than the view starts at its edge.
void bring_into_view(QScrollBar* bar, int start, int length, int view)
{
    if (length >= view || start < bar->value())
        bar->setValue(start);
    else if (start + length > bar->value() + view)
        bar->setValue(start + length - view);
}

} // namespace

int main(int argc, char** argv)
{
    QString app_dir;
    QString heading_png;
    QString window_png;
    QString scrolled_png;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--app-dir") == 0)
            app_dir = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--heading-png") == 0)
            heading_png = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--window-png") == 0)
            window_png = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--scrolled-png") == 0)
            scrolled_png = QString::fromLocal8Bit(argv[i + 1]);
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
    // The progress text's new height reaches the form's layouts, and the
    // form's new size the scroll area, one round of events after another.
    const auto settle = [] {
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
    };
    QJsonObject report;
    QScrollArea* scroll = widgets(packer).form_scroll;
    const auto in_window = [&root](const QWidget* widget) {
        return rect_json(QRect(widget->mapTo(&root, QPoint(0, 0)), widget->size()));
    };
    report["view_before_progress"] = scroll->verticalScrollBar()->value();
    internals(packer)._show_progress(1, 3, QStringLiteral("复制文件中..."));
    settle();
    report["progress_shown"] = in_window(widgets(packer).progress_frame);
    report["status_shown"] = in_window(widgets(packer).status_label);
    internals(packer)._hide_progress();
    settle();
    report["view_after_progress"] = scroll->verticalScrollBar()->value();
    internals(packer)._show_progress(1, 3, QStringLiteral("复制文件中..."));
    settle();

    report["available"] = rect_json(root.screen()->availableGeometry());
    report["dpr"] = root.devicePixelRatioF();
    report["frame"] = rect_json(root.frameGeometry());
    report["client"] = rect_json(root.geometry());
    report["min"] = size_json(root.minimumSize());
    report["max"] = size_json(root.maximumSize());
    report["form"] = rect_json(widgets(packer).main_frame->geometry());
#ifdef _WIN32
    // The window and the work area in the screen's own pixels, as Windows
    // places them: Qt's logical figures are rounded at a fractional scale.
    const auto hwnd = reinterpret_cast<HWND>(root.winId());
    RECT placed{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetWindowRect(hwnd, &placed) && GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const auto native = [](const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); };
        report["native_frame"] = rect_json(native(placed));
        report["native_work_area"] = rect_json(native(monitor.rcWork));
    }
#endif
    QJsonArray controls;
    for (QWidget* widget : widgets(packer).main_frame->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        const QRect in_window(widget->mapTo(&root, QPoint(0, 0)), widget->size());
        // A leaf is a control; the others are the rows that hold controls.
        const bool leaf = widget->findChildren<QWidget*>().isEmpty();
        controls.append(QJsonObject{{"class", widget->metaObject()->className()},
                                    {"text", text_of(widget)},
                                    {"rect", rect_json(in_window)},
                                    {"leaf", leaf}});
    }
    report["controls"] = controls;
    // Each entry's width against the average character of its font, by
    // which the form sizes it.
    QJsonArray entries;
    for (QLineEdit* entry : widgets(packer).main_frame->findChildren<QLineEdit*>())
        entries.append(QJsonObject{{"name", entry->accessibleName()},
                                   {"width", entry->width()},
                                   {"average_char", average_char_width(entry->font())},
                                   {"text_height", QFontMetricsF(entry->font()).height()}});
    report["entries"] = entries;

    // Where the window is smaller than the form, each control brought into
    // view with the scroll bars, as the bidder scrolls to it.
    report["viewport"] = rect_json(QRect(scroll->viewport()->mapTo(&root, QPoint(0, 0)), scroll->viewport()->size()));
    report["page"] = size_json(scroll->widget()->size());
    report["scroll_range"] = size_json(
        QSize(scroll->horizontalScrollBar()->maximum(), scroll->verticalScrollBar()->maximum()));
    if (!window_png.isEmpty() && !root.grab().save(window_png, "PNG"))
        return 3;
    QJsonArray scrolled;
    for (QWidget* widget : widgets(packer).main_frame->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        const QRect in_page(widget->mapTo(scroll->widget(), QPoint(0, 0)), widget->size());
        bring_into_view(scroll->horizontalScrollBar(), in_page.x(), in_page.width(), scroll->viewport()->width());
        bring_into_view(scroll->verticalScrollBar(), in_page.y(), in_page.height(), scroll->viewport()->height());
        QCoreApplication::processEvents();
        scrolled.append(rect_json(QRect(widget->mapTo(&root, QPoint(0, 0)), widget->size())));
    }
    report["scrolled"] = scrolled;
    if (!scrolled_png.isEmpty() && !root.grab().save(scrolled_png, "PNG"))
        return 3;
    if (widgets(packer).title_label->image()) {
        const auto* heading = static_cast<const HeadingLabel*>(widgets(packer).title_label);
        report["heading_image"] = QJsonObject{{"device", size_json(widgets(packer).title_label->image()->size())},
                                              {"dpr", widgets(packer).title_label->image()->devicePixelRatio()},
                                              {"rect", rect_json(heading->image_rect())}};
    }
    if (!heading_png.isEmpty() && !widgets(packer).title_label->grab().toImage().save(heading_png, "PNG"))
        return 3;
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}
