#include "app/window/status_note.h"

#include <QLabel>
#include <QPalette>

namespace {

const QColor NOTE_COLOR(QStringLiteral("#c0392b"));

void set_colour(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

StatusNote::StatusNote(QLabel* status_label)
    : QObject(status_label)
    , label_(status_label)
{
    timer_.setSingleShot(true);
    timer_.setInterval(NOTE_MS);
    connect(&timer_, &QTimer::timeout, this, &StatusNote::restore);
}

void StatusNote::show(const QString& note)
{
    if (!timer_.isActive()) {
        own_text_ = label_->text();
        own_color_ = label_->palette().color(QPalette::WindowText);
    }
    label_->setText(note);
    set_colour(label_, NOTE_COLOR);
    timer_.start();
}

void StatusNote::end()
{
    timer_.stop();
}

void StatusNote::withdraw()
{
    if (!timer_.isActive())
        return;
    timer_.stop();
    restore();
}

void StatusNote::restore()
{
    label_->setText(own_text_);
    set_colour(label_, own_color_);
}
