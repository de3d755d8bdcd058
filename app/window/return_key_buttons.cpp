#include "app/window/return_key_buttons.h"

#include <QKeyEvent>
#include <QPushButton>

ReturnKeyButtons::ReturnKeyButtons(QWidget* form)
    : QObject(form)
{
    for (QPushButton* button : form->findChildren<QPushButton*>())
        button->installEventFilter(this);
}

bool ReturnKeyButtons::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool return_key = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Enter on the keypad carries the keypad modifier; any other modifier
    // makes it another shortcut.
    if (!return_key || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    if (!key->isAutoRepeat())
        static_cast<QPushButton*>(watched)->animateClick();
    return true;
}
