#include "app/widgets/coloured_cursor_entry.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>

namespace {

// The entry's own style, but with a cursor of no width: QLineEdit then
// draws no cursor of its own.
class NoTextCursorStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TextCursorWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// QLineEdit reports the cursor's area with this much room left of the cursor line.
constexpr int CURSOR_RECT_LEAD = 5;

} // namespace

ColouredCursorEntry::ColouredCursorEntry(const QColor& cursor_colour, QWidget* parent)
    : QLineEdit(parent)
    , cursor_colour_(cursor_colour)
    , cursor_width_(qMax(1, QApplication::style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this)))
{
    auto* style = new NoTextCursorStyle;
    style->setParent(this);
    setStyle(style);
    connect(&blink_timer_, &QTimer::timeout, this, &ColouredCursorEntry::blink);
    connect(this, &QLineEdit::cursorPositionChanged, this, &ColouredCursorEntry::restart_blink);
    connect(this, &QLineEdit::textChanged, this, &ColouredCursorEntry::restart_blink);
}

QRect ColouredCursorEntry::cursor_bar() const
{
    const QRect area = cursorRect();
    return QRect(area.left() + CURSOR_RECT_LEAD, area.top(), cursor_width_, area.height() - 1);
}

void ColouredCursorEntry::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (!blink_on_ || !hasFocus() || isReadOnly())
        return;
    QPainter painter(this);
    painter.fillRect(cursor_bar(), cursor_colour_);
}

void ColouredCursorEntry::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    restart_blink();
}

void ColouredCursorEntry::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    blink_timer_.stop();
    blink_on_ = false;
    update();
}

void ColouredCursorEntry::restart_blink()
{
    if (!hasFocus())
        return;
    blink_on_ = true;
    const int flash_time = QApplication::cursorFlashTime();
    // A flash time of 0 or less: a cursor that does not blink.
    if (flash_time > 0)
        blink_timer_.start(flash_time / 2);
    else
        blink_timer_.stop();
    update();
}

void ColouredCursorEntry::blink()
{
    blink_on_ = !blink_on_;
    update(cursor_bar());
}
