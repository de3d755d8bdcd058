#include "app/window/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <cmath>

#ifdef _WIN32
#include <windows.h>
#endif

ScreenFit::ScreenFit(QWidget* window, QSize designed_size, std::function<QSize()> required_size)
    : QObject(window)
    , window_(window)
    , designed_size_(designed_size)
    , required_size_(std::move(required_size))
{
    window_->installEventFilter(this);
    fit();
}

namespace {

// The title bar and borders around the window's client area, in its logical
// pixels. They are known once the window exists; before that the frame is
// taken as empty and the next showing corrects it.
QSize frame_size(QWidget* window)
{
#ifdef _WIN32
    // Qt reckons the frame from the system's metrics for the window's
    // style; the frame the system draws can be thicker than that (wine's at
    // 150 % by 5 px on three sides), and the window then runs off the work
    // area. The window's own rectangles, rounded up, hold what is drawn.
    if (window->testAttribute(Qt::WA_WState_Created)) {
        const auto hwnd = reinterpret_cast<HWND>(window->winId());
        RECT outer{}, inner{};
        if (GetWindowRect(hwnd, &outer) && GetClientRect(hwnd, &inner)) {
            const qreal ratio = window->devicePixelRatioF();
            const auto logical = [ratio](LONG native) { return int(std::ceil(native / ratio)); };
            return QSize(logical((outer.right - outer.left) - (inner.right - inner.left)),
                         logical((outer.bottom - outer.top) - (inner.bottom - inner.top)));
        }
    }
#endif
    QSize frame = window->frameGeometry().size() - window->geometry().size();
    // At a fractional scale Qt rounds each side of the frame, and the
    // window's own size, from screen pixels to logical ones, down as often
    // as up (2 + 2 px at 150 % count as 2, and the window's edge sat at
    // 1,081 on a 1,080-pixel screen): two pixels more keep all of the frame
    // on the screen.
    const qreal ratio = window->devicePixelRatioF();
    if (!frame.isNull() && ratio != std::floor(ratio))
        frame += QSize(2, 2);
    return frame;
}

} // namespace

void ScreenFit::fit()
{
    const QScreen* screen = window_->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize frame = frame_size(window_);
    const QSize room = available.size() - frame;
    const QSize required = required_size_();
    QSize size = designed_size_.boundedTo(room).expandedTo(required);
    // Where the area is smaller than the form, the window takes the area
    // and the form scrolls inside it, its scroll bar beside it.
    const int bar = window_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window_);
    if (size.height() > room.height()) {
        size.setHeight(room.height());
        size.setWidth(qMax(size.width(), required.width() + bar));
    }
    if (size.width() > room.width()) {
        size.setWidth(room.width());
        size.setHeight(qMin(room.height(), qMax(size.height(), required.height() + bar)));
    }
    if (window_->minimumSize() != size || window_->maximumSize() != size)
        window_->setFixedSize(size);

    // The window system places the window; only where that leaves part of
    // it off the area is it moved back in.
    if (!window_->isVisible())
        return;
    const QRect placed = window_->frameGeometry();
    if (available.contains(placed))
        return;
    const int x = qBound(available.left(), placed.left(),
                         qMax(available.left(), available.right() + 1 - placed.width()));
    const int y = qBound(available.top(), placed.top(),
                         qMax(available.top(), available.bottom() + 1 - placed.height()));
    window_->move(x, y);
}

void ScreenFit::centre()
{
    // An X11 window manager places the window by its own rule, and frames
    // it only once it is shown; a Wayland compositor alone places windows.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")))
        return;
#ifdef _WIN32
    // In the screen's own pixels, with the frame the system draws: Qt's
    // logical figures are rounded at a fractional scale, and its frame can
    // be thinner than the drawn one.
    if (window_->testAttribute(Qt::WA_WState_Created)) {
        const auto hwnd = reinterpret_cast<HWND>(window_->winId());
        RECT outer{};
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (GetWindowRect(hwnd, &outer)
            && GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
            const RECT& area = monitor.rcWork;
            const LONG x = area.left + qMax(0L, ((area.right - area.left) - (outer.right - outer.left)) / 2);
            const LONG y = area.top + qMax(0L, ((area.bottom - area.top) - (outer.bottom - outer.top)) / 2);
            SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return;
        }
    }
#endif
    const QScreen* screen = window_->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize outer = window_->size() + frame_size(window_);
    // The position of a window is that of its frame.
    window_->move(available.left() + qMax(0, (available.width() - outer.width()) / 2),
                  available.top() + qMax(0, (available.height() - outer.height()) / 2));
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Show) {
        if (!following_screen_ && window_->windowHandle()) {
            following_screen_ = true;
            connect(window_->windowHandle(), &QWindow::screenChanged, this, &ScreenFit::fit);
        }
        fit();
        // The native window exists by now, its frame is known, and it is
        // not on the screen yet.
        if (!placed_) {
            placed_ = true;
            centre();
        }
    } else if (event->type() == QEvent::Move) {
        // An X11 window manager frames and places the window only after it
        // is shown; the frame's size is known from then on.
        fit();
    }
    return QObject::eventFilter(watched, event);
}
