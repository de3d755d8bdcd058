#include "app/window/encrypted_packer_app.h"

#include "app/widgets/pack_stack.h"
#include "app/widgets/progress_canvas.h"
#include "app/window/form_layout.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr qreal PROGRESS_BAR_HEIGHT = 14;

} // namespace

void EncryptedPackerApp::_show_progress(qint64 current, qint64 total, const QString& message)
{
    const qint64 pct = total > 0 ? static_cast<qint64>(double(current) / double(total) * 100.0) : 0;
    // Scaled against the stored width, not the canvas's width on screen.
    _show_progress_bar(current, total, pct, message, qint64(_progress_canvas_width) * pct / 100);
}

void EncryptedPackerApp::_show_progress_within(qint64 current, qint64 total, double share, const QString& message)
{
    const qint64 pct = total > 0 ? static_cast<qint64>(double(current) / double(total) * 100.0) : 0;
    _show_progress_bar(current, total, pct, message, static_cast<qint64>(_progress_canvas_width * share));
}

void EncryptedPackerApp::_show_progress_bar(qint64 current, qint64 total, qint64 pct, const QString& message,
                                            qint64 fill_w)
{
    // Appended below "v1.0" when hidden; when shown it stays where it is.
    main_stack->append(progress_frame, form_layout::PROGRESS_SHOWN);

    progress_label->setText(QStringLiteral("[处理中] ") + message + QLatin1Char(' ') + QString::number(current)
                            + QLatin1Char('/') + QString::number(total) + QStringLiteral(" (") + QString::number(pct)
                            + QStringLiteral("%)"));

    progress_canvas->clear();
    if (fill_w > 0)
        progress_canvas->add_filled_rectangle(0, 0, qreal(fill_w), PROGRESS_BAR_HEIGHT, QColor(SUCCESS_COLOR));

    emit progress_shown(current, total, progress_label->text());
    // The run holds the UI thread; this is where the window gets to repaint.
    QCoreApplication::processEvents();
}

void EncryptedPackerApp::_hide_progress()
{
    progress_label->setText(QString());
    progress_canvas->clear();
    main_stack->take_out(progress_frame);
}

void EncryptedPackerApp::_disable_generate_btn()
{
    _set_generate_enabled(false);
}

void EncryptedPackerApp::_enable_generate_btn()
{
    _set_generate_enabled(true);
}

// Switches every push button below the children of `root` that bears the
// Generate caption; the children themselves are not looked at.
void EncryptedPackerApp::_set_generate_enabled(bool enabled)
{
    for (QObject* child : root->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        for (QPushButton* button : _all_button_descendants(widget))
            if (button->text() == form_layout::GENERATE_CAPTION) {
                button->setEnabled(enabled);
                // Disabling it moved the focus on; the bidder's place in
                // the form is the button that started the run.
                if (enabled)
                    button->setFocus(Qt::OtherFocusReason);
            }
    }
}

QList<QPushButton*> EncryptedPackerApp::_all_button_descendants(QWidget* widget) const
{
    QList<QPushButton*> buttons;
    for (QObject* child : widget->children()) {
        auto* child_widget = qobject_cast<QWidget*>(child);
        if (!child_widget)
            continue;
        if (auto* button = qobject_cast<QPushButton*>(child_widget))
            buttons.append(button);
        buttons.append(_all_button_descendants(child_widget));
    }
    return buttons;
}

void EncryptedPackerApp::_clear_sensitive_data()
{
    password.wipe();
    confirm_password.wipe();
}
