#include "app/widgets/heading_label.h"

#include <QPainter>
#include <QStyle>

HeadingLabel::HeadingLabel(const QString& text, std::optional<QPixmap> image, QWidget* parent)
    : QLabel(text, parent)
    , image_(std::move(image))
{
    setAlignment(Qt::AlignCenter);
}

QSize HeadingLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    if (!image_)
        return QSize(fm.horizontalAdvance(text()), 2 * fm.lineSpacing());
    return QSize(content_width(), IMAGE_CONTENT_HEIGHT);
}

int HeadingLabel::content_width() const
{
    const QFontMetrics fm(font());
    const QSize image_size = image_ ? image_->deviceIndependentSize().toSize() : QSize();
    return IMAGE_PAD_X + image_size.width() + IMAGE_PAD_X + fm.horizontalAdvance(text()) + IMAGE_PAD_X;
}

QRect HeadingLabel::image_rect() const
{
    if (!image_)
        return QRect();
    const QSize image_size = image_->deviceIndependentSize().toSize();
    // The compound content stays centred when the label is given more room.
    const int left = (width() - content_width()) / 2 + IMAGE_PAD_X;
    return QRect(QPoint(left, (height() - image_size.height()) / 2), image_size);
}

QRect HeadingLabel::text_rect() const
{
    if (!image_)
        return rect();
    const QRect image_area = image_rect();
    const int left = image_area.right() + 1 + IMAGE_PAD_X;
    return QRect(left, 0, fontMetrics().horizontalAdvance(text()), height());
}

void HeadingLabel::paintEvent(QPaintEvent* event)
{
    if (!image_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(image_rect().topLeft(), *image_);
    style()->drawItemText(&painter, text_rect(), Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), text(),
                          foregroundRole());
}
