#pragma once

// What the tests need of the window that no widget shows: the form's fields
// where a test checks them against their widgets, the icon as loaded, the
// handler the eye buttons share, and the run's feedback calls, which tests
// make directly to see what each one shows. Everything else the tests reach
// through the widgets (support/window/window_widgets.h).

#include "app/window/bound_text.h"
#include "app/window/encrypted_packer_app.h"

#include <QList>
#include <QPixmap>

#include <functional>
#include <optional>

struct AppInternals {
    explicit AppInternals(EncryptedPackerApp& app);

    EncryptedPackerApp& app;
    std::optional<QPixmap>& _icon_img;
    BoundText& supplier_name;
    FileVars& file_vars;
    BoundText& bid_auction;
    BoundText& password;
    BoundText& confirm_password;
    std::function<void()>& toggle_pwd_show;
    std::optional<QPixmap>& title_icon;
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
