#include "app/window/form_hold.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>

const QString PICKER_REFUSED_DURING_RUN = QStringLiteral("正在生成，请稍候再选择文件");
const QString TYPING_REFUSED_DURING_RUN = QStringLiteral("正在生成，请稍候再输入");
const QString BID_AUCTION_REFUSED_DURING_RUN = QStringLiteral("正在生成，请稍候再更改“竞价”");

namespace {

// A key that would change an entry's text: a character, or one of the keys
// and shortcuts that delete, paste, cut, undo or redo.
bool edits_text(const QKeyEvent& key)
{
    static const QKeySequence::StandardKey editing[] = {
        QKeySequence::Paste,
        QKeySequence::Cut,
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::Delete,
        QKeySequence::Backspace,
        QKeySequence::DeleteEndOfLine,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteCompleteLine,
    };
    for (QKeySequence::StandardKey standard : editing)
        if (key.matches(standard))
            return true;
    if (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete)
        return true;
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

bool edit_attempt(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: return edits_text(*static_cast<QKeyEvent*>(event));
    case QEvent::InputMethod: return !static_cast<QInputMethodEvent*>(event)->commitString().isEmpty();
    case QEvent::MouseButtonRelease:
        // The middle button pastes the selection on X11.
        return static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton
               && QGuiApplication::clipboard()->supportsSelection();
    case QEvent::DragEnter:
    case QEvent::Drop: {
        // Files are the document drop's to refuse, with its own words.
        const QMimeData* mime = static_cast<QDropEvent*>(event)->mimeData();
        return mime && !mime->hasUrls() && mime->hasText();
    }
    default: return false;
    }
}

} // namespace

FormHold::FormHold(const QList<QLineEdit*>& entries, std::function<void(const QString&, QWidget*)> refused)
    : entries_(entries)
    , refused_(std::move(refused))
{
    for (QLineEdit* entry : entries_)
        entry->installEventFilter(this);
}

void FormHold::hold()
{
    held_ = true;
    // Read-only closes every road to the text at once: keys, paste, the
    // context menu, input methods, drops.
    for (QLineEdit* entry : entries_)
        entry->setReadOnly(true);
}

void FormHold::release()
{
    held_ = false;
    for (QLineEdit* entry : entries_)
        entry->setReadOnly(false);
}

bool FormHold::eventFilter(QObject* watched, QEvent* event)
{
    if (!held_ || !edit_attempt(event))
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        drop->setDropAction(Qt::IgnoreAction);
        drop->ignore();
    }
    refused_(TYPING_REFUSED_DURING_RUN, static_cast<QWidget*>(watched));
    return true;
}
