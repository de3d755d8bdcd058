#include "app/widgets/progress_canvas.h"

#include <QPainter>

ProgressCanvas::ProgressCanvas(QSize requested_size, QWidget* parent)
    : QWidget(parent)
    , requested_size_(requested_size)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAutoFillBackground(true);
}

void ProgressCanvas::clear()
{
    items_.clear();
    update();
}

void ProgressCanvas::add_filled_rectangle(qreal x0, qreal y0, qreal x1, qreal y1, const QColor& fill)
{
    items_.append(Item{QRectF(QPointF(x0, y0), QPointF(x1, y1)), fill});
    update();
}

void ProgressCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (const Item& item : items_)
        painter.fillRect(item.rect, item.fill);
}
