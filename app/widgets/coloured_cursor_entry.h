#pragma once

#include <QColor>
#include <QLineEdit>
#include <QTimer>

// A single-line entry whose insertion cursor is drawn in a colour of its
// own. QLineEdit draws its cursor with the text's pen, so the text colour
// would have to change with it; here the entry's own cursor is drawn with no
// width and this one, blinking at the system's rate, is drawn over it.
class ColouredCursorEntry : public QLineEdit {
public:
    ColouredCursorEntry(const QColor& cursor_colour, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRect cursor_bar() const;
    // Shows the cursor at once and starts its blinking again, as an edit or
    // a cursor move does in every entry.
    void restart_blink();
    void blink();

    QColor cursor_colour_;
    int cursor_width_ = 1;
    QTimer blink_timer_;
    bool blink_on_ = false;
};
