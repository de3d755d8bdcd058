#pragma once

#include <QLabel>
#include <QPixmap>

#include <optional>

// The heading of the form: its text alone, two text lines high, or an image
// left of the text in a content area 80 px high, with 10 px of horizontal
// inner space at both ends and between image and text.
class HeadingLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int IMAGE_CONTENT_HEIGHT = 80;
    static constexpr int IMAGE_PAD_X = 10;

    HeadingLabel(const QString& text, std::optional<QPixmap> image, QWidget* parent = nullptr);

    const std::optional<QPixmap>& image() const { return image_; }
    // Where image and text are drawn inside the label; empty rects for the
    // image when there is none.
    QRect image_rect() const;
    QRect text_rect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int content_width() const;

    std::optional<QPixmap> image_;
};
