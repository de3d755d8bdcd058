#pragma once

// The window's widgets, found by their object names as a user finds them on
// screen: tests type into the entries, tick the box and click the buttons.

#include "app/widgets/heading_label.h"
#include "app/widgets/pack_stack.h"
#include "app/widgets/progress_canvas.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QStringList>

class EncryptedPackerApp;

struct WindowWidgets {
    explicit WindowWidgets(const EncryptedPackerApp& app);

    QWidget* root;
    QScrollArea* form_scroll;
    QWidget* main_frame;
    PackStack* main_stack;
    HeadingLabel* title_label;
    QLineEdit* supplier_entry;
    QLabel* quote_label;
    QCheckBox* quote_check_btn;
    QLineEdit* quote_entry;
    QPushButton* quote_btn;
    QLabel* quote_hint_label;
    QFrame* pwd_frame;
    QLineEdit* pwd_entry;
    QLineEdit* confirm_pwd_entry;
    QPushButton* pwd_toggle_btn;
    QPushButton* confirm_pwd_toggle_btn;
    QLabel* pwd_hint_label;
    QLabel* status_label;
    QFrame* progress_frame;
    QLabel* progress_label;
    ProgressCanvas* progress_canvas;
    QPushButton* generate_btn;

    // Both password entries show their text in clear, or both mask it.
    bool passwords_in_clear() const;
    bool passwords_masked() const;

    // The slot keys of the document rows, top to bottom, as the rows' entries
    // are named.
    QStringList document_keys() const;
    // The path entry and the picker of a document slot, by its key.
    QLineEdit* document_entry(const QString& slot_key) const;
    QPushButton* document_picker(const QString& slot_key) const;
};

inline WindowWidgets widgets(const EncryptedPackerApp& app)
{
    return WindowWidgets(app);
}
