#include "app/window/progress_in_view.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

ProgressInView::ProgressInView(QScrollArea* scroll, QWidget* status_line, QWidget* progress_area)
    : QObject(progress_area)
    , scroll_(scroll)
    , status_line_(status_line)
    , progress_area_(progress_area)
{
    progress_area_->installEventFilter(this);
    scroll_->widget()->installEventFilter(this);
    scroll_->viewport()->installEventFilter(this);
    // The scroll area takes the form's new height a turn after the form
    // grows; only then can the view reach the area.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { follow(); });
}

bool ProgressInView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Resize: follow(); break;
    case QEvent::Move:
        // The form's page moves as the view scrolls: only the area's own
        // moves are followed.
        if (watched == progress_area_)
            follow();
        break;
    case QEvent::Hide:
        if (watched == progress_area_)
            give_back();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void ProgressInView::follow()
{
    if (!progress_area_->isVisible())
        return;
    QScrollBar* bar = scroll_->verticalScrollBar();
    QWidget* page = scroll_->widget();
    const int top = status_line_->mapTo(page, QPoint(0, 0)).y();
    const int bottom = progress_area_->mapTo(page, QPoint(0, progress_area_->height())).y();
    const int view = scroll_->viewport()->height();
    if (!bidders_view_)
        bidders_view_ = bar->value();
    int value = bar->value();
    // Where the two do not fit together, the progress area does.
    if (bottom - top > view || bottom > value + view)
        value = bottom - view;
    else if (top < value)
        value = top;
    bar->setValue(value);
    followed_to_ = bar->value();
}

void ProgressInView::give_back()
{
    QScrollBar* bar = scroll_->verticalScrollBar();
    if (bidders_view_ && bar->value() == followed_to_)
        bar->setValue(*bidders_view_);
    bidders_view_.reset();
    followed_to_ = -1;
}
