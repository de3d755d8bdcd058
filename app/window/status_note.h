#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>

class QLabel;

// A short note that stands in the status line for a few seconds (why a drop
// was refused), after which the line shows its own text again. A new text
// of the line's own, set meanwhile, ends the note at once.
class StatusNote : public QObject {
public:
    static constexpr int NOTE_MS = 4000;

    explicit StatusNote(QLabel* status_label);

    void show(const QString& note);
    // The line's own text changes: the note gives way to it.
    void end();
    // What the note said no longer holds: the line's own text returns now.
    void withdraw();
    bool shown() const { return timer_.isActive(); }

private:
    void restore();

    QLabel* label_;
    QTimer timer_;
    QString own_text_;
    QColor own_color_;
};
