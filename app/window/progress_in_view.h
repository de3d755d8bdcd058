#pragma once

#include <QObject>

#include <optional>

class QScrollArea;
class QWidget;

// On a screen too small for the whole form the form scrolls in the window,
// and the progress area, which shows at the form's foot during a run, would
// stand below the part in view. While the area shows, the view follows it,
// with the status line above it where both fit; when it hides, the view
// returns to where the bidder had it, unless the bidder has scrolled since.
class ProgressInView : public QObject {
public:
    ProgressInView(QScrollArea* scroll, QWidget* status_line, QWidget* progress_area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void give_back();

    QScrollArea* scroll_;
    QWidget* status_line_;
    QWidget* progress_area_;
    std::optional<int> bidders_view_; // where the view stood before the area showed
    int followed_to_ = -1;            // where following put it last
};
