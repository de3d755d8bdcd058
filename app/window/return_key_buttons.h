#pragma once

#include <QObject>

class QWidget;

// Return and Enter press the push button that has the keyboard focus, as
// Space does: a user who tabs to a button and presses Return expects it to
// act. Covers every push button below `form` when it is made.
class ReturnKeyButtons : public QObject {
public:
    explicit ReturnKeyButtons(QWidget* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
