#pragma once

// The tests' view of the window's private parts: its form fields, widgets
// and handlers, as the code of the window itself sees them. Tests drive the
// form through these, as a user would through the widgets.

#include "app/bound_text.h"
#include "app/encrypted_packer_app.h"

#include <QList>
#include <QPixmap>

#include <functional>
#include <optional>

struct AppInternals {
    explicit AppInternals(EncryptedPackerApp& app);

    EncryptedPackerApp& app;
    QWidget*& root;
    std::optional<QPixmap>& _icon_img;
    BoundText& supplier_name;
    FileVars& file_vars;
    BoundText& bid_auction;
    BoundText& password;
    BoundText& confirm_password;
    bool& pwd_show;
    std::function<void()>& toggle_pwd_show;
    std::optional<QPixmap>& title_icon;
    QScrollArea*& form_scroll;
    QWidget*& main_frame;
    PackStack*& main_stack;
    QLabel*& title_label;
    QLabel*& quote_label;
    QCheckBox*& quote_check_btn;
    QLineEdit*& quote_entry;
    QPushButton*& quote_btn;
    QLabel*& quote_hint_label;
    QFrame*& pwd_frame;
    QLineEdit*& pwd_entry;
    QLineEdit*& confirm_pwd_entry;
    QPushButton*& pwd_toggle_btn;
    QPushButton*& confirm_pwd_toggle_btn;
    QLabel*& pwd_hint_label;
    QLabel*& status_label;
    QFrame*& progress_frame;
    QLabel*& progress_label;
    ProgressCanvas*& progress_canvas;
    int& _progress_canvas_width;

    void _show_progress(qint64 current, qint64 total, const QString& message = QString())
    {
        app._show_progress(current, total, message);
    }
    void _hide_progress() { app._hide_progress(); }
    void _disable_generate_btn() { app._disable_generate_btn(); }
    void _enable_generate_btn() { app._enable_generate_btn(); }
    QList<QPushButton*> _all_button_descendants(QWidget* widget) const { return app._all_button_descendants(widget); }
    void _clear_sensitive_data() { app._clear_sensitive_data(); }
    void _select_pdf() { app._select_pdf(); }
    void _select_word1() { app._select_word1(); }
    void _select_word2() { app._select_word2(); }
    void _on_bid_auction_toggle() { app._on_bid_auction_toggle(); }
    void _generate_package() { app._generate_package(); }
    bool run_in_progress() const { return app.run_in_progress(); }
};

inline AppInternals internals(EncryptedPackerApp& app)
{
    return AppInternals(app);
}

// Looking only; the window is not changed through it.
inline AppInternals internals(const EncryptedPackerApp& app)
{
    return AppInternals(const_cast<EncryptedPackerApp&>(app));
}
