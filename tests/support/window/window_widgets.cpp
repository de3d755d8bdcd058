#include "support/window/window_widgets.h"

#include "app/widgets/heading_label.h"
#include "app/widgets/pack_stack.h"
#include "app/widgets/progress_canvas.h"
#include "app/window/encrypted_packer_app.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

namespace {

// A widget that is not there ends the test at once, naming what it missed,
// rather than failing later on a null pointer.
template <typename T>
T* named(QWidget* root, const QString& name)
{
    T* found = root->findChild<T*>(name);
    if (!found)
        qFatal("the window has no %s named \"%s\"", T::staticMetaObject.className(), qPrintable(name));
    return found;
}

// PackStack is a plain QObject without a meta-object of its own.
PackStack* named_stack(QWidget* root, const QString& name)
{
    auto* found = dynamic_cast<PackStack*>(root->findChild<QObject*>(name));
    if (!found)
        qFatal("the window has no stack named \"%s\"", qPrintable(name));
    return found;
}

} // namespace

WindowWidgets::WindowWidgets(const EncryptedPackerApp& app)
    : root(app.window())
    , form_scroll(named<QScrollArea>(root, QStringLiteral("form_scroll")))
    , main_frame(named<QWidget>(root, QStringLiteral("main_frame")))
    , main_stack(named_stack(root, QStringLiteral("main_stack")))
    , title_label(named<HeadingLabel>(root, QStringLiteral("title_label")))
    , supplier_entry(named<QLineEdit>(root, QStringLiteral("supplier_entry")))
    , quote_label(named<QLabel>(root, QStringLiteral("quote_word_label")))
    , quote_check_btn(named<QCheckBox>(root, QStringLiteral("quote_check_btn")))
    , quote_entry(named<QLineEdit>(root, QStringLiteral("quote_word_entry")))
    , quote_btn(named<QPushButton>(root, QStringLiteral("quote_word_picker")))
    , quote_hint_label(named<QLabel>(root, QStringLiteral("quote_hint_label")))
    , pwd_frame(named<QFrame>(root, QStringLiteral("pwd_frame")))
    , pwd_entry(named<QLineEdit>(root, QStringLiteral("pwd_entry")))
    , confirm_pwd_entry(named<QLineEdit>(root, QStringLiteral("confirm_pwd_entry")))
    , pwd_toggle_btn(named<QPushButton>(root, QStringLiteral("pwd_toggle_btn")))
    , confirm_pwd_toggle_btn(named<QPushButton>(root, QStringLiteral("confirm_pwd_toggle_btn")))
    , pwd_hint_label(named<QLabel>(root, QStringLiteral("pwd_hint_label")))
    , status_label(named<QLabel>(root, QStringLiteral("status_label")))
    , progress_frame(named<QFrame>(root, QStringLiteral("progress_frame")))
    , progress_label(named<QLabel>(root, QStringLiteral("progress_label")))
    , progress_canvas(named<ProgressCanvas>(root, QStringLiteral("progress_canvas")))
    , generate_btn(named<QPushButton>(root, QStringLiteral("generate_btn")))
{
}

bool WindowWidgets::passwords_in_clear() const
{
    return pwd_entry->echoMode() == QLineEdit::Normal && confirm_pwd_entry->echoMode() == QLineEdit::Normal;
}

bool WindowWidgets::passwords_masked() const
{
    return pwd_entry->echoMode() == QLineEdit::Password && confirm_pwd_entry->echoMode() == QLineEdit::Password;
}

QStringList WindowWidgets::document_keys() const
{
    const QString suffix = QStringLiteral("_entry");
    QStringList keys;
    // Children come in creation order, and the rows are created top to bottom.
    for (const QLineEdit* entry : named<QFrame>(root, QStringLiteral("document_rows"))->findChildren<QLineEdit*>())
        if (entry->objectName().endsWith(suffix))
            keys << entry->objectName().chopped(suffix.size());
    return keys;
}

QLineEdit* WindowWidgets::document_entry(const QString& slot_key) const
{
    return named<QLineEdit>(root, slot_key + QStringLiteral("_entry"));
}

QPushButton* WindowWidgets::document_picker(const QString& slot_key) const
{
    return named<QPushButton>(root, slot_key + QStringLiteral("_picker"));
}
