#pragma once

#include "packaging/input/rules.h"

#include <QString>
#include <QtGlobal>

class QObject;

// What the window's side of a packaging run shows in the window and reads
// from its form, on the UI thread: the run knows the window through this
// alone, and the window knows the run as the one that calls it.
class RunView {
public:
    virtual void set_status(const QString& text, const QString& colour) = 0;
    virtual void _show_progress(qint64 current, qint64 total, const QString& message) = 0;
    // The text counts `current` of `total` as _show_progress does; the bar
    // stands at `share` (0 to 1) of its length.
    virtual void _show_progress_within(qint64 current, qint64 total, double share, const QString& message) = 0;
    virtual void _hide_progress() = 0;
    // The form's fields as they stand now.
    virtual bool bid_auction_mode() const = 0;
    virtual QString document_path(const DocumentSlot& slot) const = 0;
    // What the progress area's hide timer lives with: gone with the window.
    virtual QObject* timer_owner() = 0;

protected:
    ~RunView() = default;
};
