#include "app/document_drop.h"

#include "app/bound_text.h"
#include "packaging/rules.h"
#include "packaging/validation.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QWidget>

namespace {

// The row a file of this name belongs to; empty when none takes it.
QString row_for_file_name(const QString& name, bool bid_auction_mode)
{
    const QString suffix = final_suffix(name).toLower();
    if (suffix == QLatin1String(".pdf"))
        return QStringLiteral("stamped_pdf");
    if (suffix != QLatin1String(".docx"))
        return QString();
    // The tender prescribes the quotation sheet's name; a bid auction needs no sheet.
    if (name == QUOTE_FILE_REQUIRED_NAME)
        return bid_auction_mode ? QString() : QStringLiteral("quote_word");
    return QStringLiteral("editable_word");
}

} // namespace

std::optional<QList<std::pair<QString, QString>>> rows_for_dropped_files(const QList<QUrl>& urls, bool bid_auction_mode)
{
    if (urls.isEmpty())
        return std::nullopt;
    QList<std::pair<QString, QString>> rows;
    for (const QUrl& url : urls) {
        // A share on another machine is not on the local disk either.
        if (!url.isLocalFile() || !url.host().isEmpty())
            return std::nullopt;
        const QFileInfo file(url.toLocalFile());
        if (!file.isFile())
            return std::nullopt;
        const QString row = row_for_file_name(file.fileName(), bid_auction_mode);
        if (row.isEmpty())
            return std::nullopt;
        for (const auto& taken : rows)
            if (taken.first == row)
                return std::nullopt;
        rows.append({row, QDir::toNativeSeparators(file.filePath())});
    }
    return rows;
}

DocumentDrop::DocumentDrop(QWidget* window, FileVars& file_vars, const BoundText& bid_auction)
    : QObject(window)
    , file_vars_(file_vars)
    , bid_auction_(bid_auction)
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    // An entry takes drops of its own (it would insert the file's URL as
    // text), so it hears of files first.
    for (QLineEdit* entry : window->findChildren<QLineEdit*>())
        entry->installEventFilter(this);
}

bool DocumentDrop::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    if (!drop->mimeData()->hasUrls())
        return QObject::eventFilter(watched, event);

    const auto rows = rows_for_dropped_files(drop->mimeData()->urls(), is_bid_auction(bid_auction_.get()));
    // The paths are copied into the form; the files themselves stay where they are.
    if (!rows || !(drop->possibleActions() & Qt::CopyAction)) {
        drop->setDropAction(Qt::IgnoreAction);
        drop->ignore();
        return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop)
        for (const auto& [row, path] : *rows)
            file_vars_[row].set(path);
    return true;
}
