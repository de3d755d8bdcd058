#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QWidget>

// A drawing area that holds a list of items and paints them over its
// background: enough for the progress bar, which is one filled rectangle.
class ProgressCanvas : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QRectF rect; // from its top-left to its bottom-right corner
        QColor fill;
    };

    ProgressCanvas(QSize requested_size, QWidget* parent = nullptr);

    void clear();
    // A rectangle from (x0, y0) to (x1, y1), filled, without an outline.
    void add_filled_rectangle(qreal x0, qreal y0, qreal x1, qreal y1, const QColor& fill);
    const QList<Item>& items() const { return items_; }

    QSize sizeHint() const override { return requested_size_; }
    QSize minimumSizeHint() const override { return QSize(0, requested_size_.height()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize requested_size_;
    QList<Item> items_;
};
