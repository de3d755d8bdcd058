#pragma once

#include <QObject>
#include <QSize>

#include <functional>

class QWidget;

// Keeps a window of fixed size on its screen. Where the screen's available
// area (without taskbar) has room for the designed size and the window's
// frame, the window keeps exactly its designed size. Where it has less room,
// the window takes the room there is, never less than `required_size`, so
// that everything in it stays visible; where the area is smaller even than
// `required_size`, the window takes the whole area and its content scrolls,
// with room for a scroll bar. It stays fixed in size. Shown the first time,
// it stands centred in the area, frame and all, at every scale (Windows
// would put it at the area's corner, or cascade it) where no window
// manager places it by a rule of its own; later it is moved
// back inside the area only when the window system placed it partly
// outside. Fits again whenever the window is shown, moved (a window
// manager frames it) or taken to another screen.
class ScreenFit : public QObject {
public:
    ScreenFit(QWidget* window, QSize designed_size, std::function<QSize()> required_size);

    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QSize designed_size_;
    std::function<QSize()> required_size_;
    void centre();

    bool following_screen_ = false;
    bool placed_ = false;
};
