#include "app/window/document_drop.h"

#include "app/window/bound_text.h"
#include "packaging/input/quote_sheet_name.h"
#include "packaging/input/rules.h"
#include "packaging/input/validation.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QWidget>
#include <QWindow>

const QString DROP_REFUSED_DURING_RUN = QStringLiteral("正在生成，请稍候再拖入");

namespace {

const QString NOT_A_DOCUMENT = QStringLiteral("只能拖入 .pdf 或 .docx 文件");
const QString ONE_FILE_PER_ROW = QStringLiteral("一次只能为每一项拖入一个文件");
const QString A_FOLDER = QStringLiteral("不能拖入文件夹，请拖入 .pdf 或 .docx 文件");
const QString NOT_ON_THIS_DISK = QStringLiteral("只能拖入本机磁盘上的文件");
const QString NOT_FOUND = QStringLiteral("找不到拖入的文件");
const QString NO_QUOTE_IN_BID_AUCTION = QStringLiteral("竞价项目无需投标报价一览表");

QString misnamed_quote_sheet()
{
    return QStringLiteral("投标报价一览表的文件名必须为“") + QUOTE_FILE_REQUIRED_NAME + QStringLiteral("”");
}

struct Row {
    QString key;     // empty: refused
    QString refusal; // why, when refused
};

// The row a file of this name belongs to.
Row row_for_file_name(const QString& name, bool bid_auction_mode)
{
    const QString suffix = final_suffix(name).toLower();
    if (suffix == stamped_pdf_slot().required_extension)
        return {stamped_pdf_slot().field_key(), {}};
    if (suffix != editable_word_slot().required_extension && !is_misnamed_quote_sheet(name))
        return {{}, NOT_A_DOCUMENT};
    // The tender prescribes the quotation sheet's name; a bid auction needs no sheet.
    if (name == QUOTE_FILE_REQUIRED_NAME)
        return bid_auction_mode ? Row{{}, NO_QUOTE_IN_BID_AUCTION} : Row{quote_word_slot().field_key(), {}};
    // A second download of the sheet is not the editable bid document.
    if (is_misnamed_quote_sheet(name))
        return {{}, misnamed_quote_sheet()};
    return {editable_word_slot().field_key(), {}};
}

} // namespace

DropDecision rows_for_dropped_files(const QList<QUrl>& urls, bool bid_auction_mode)
{
    if (urls.isEmpty())
        return {{}, NOT_A_DOCUMENT};
    DropDecision decision;
    for (const QUrl& url : urls) {
        // A share on another machine is not on the local disk either.
        if (!url.isLocalFile() || !url.host().isEmpty())
            return {{}, NOT_ON_THIS_DISK};
        const QFileInfo file(url.toLocalFile());
        if (file.isDir())
            return {{}, A_FOLDER};
        if (!file.isFile())
            return {{}, NOT_FOUND};
        const Row row = row_for_file_name(file.fileName(), bid_auction_mode);
        if (row.key.isEmpty())
            return {{}, row.refusal};
        for (const auto& taken : decision.rows)
            if (taken.first == row.key)
                return {{}, ONE_FILE_PER_ROW};
        decision.rows.append({row.key, QDir::toNativeSeparators(file.filePath())});
    }
    return decision;
}

DocumentDrop::DocumentDrop(QWidget* window, FileVars& file_vars, const BoundText& bid_auction,
                           std::function<bool()> run_in_progress,
                           std::function<void(const QString&, const QPoint&)> refused, std::function<void()> taken)
    : QObject(window)
    , window_(window)
    , file_vars_(file_vars)
    , bid_auction_(bid_auction)
    , run_in_progress_(std::move(run_in_progress))
    , refused_(std::move(refused))
    , taken_(std::move(taken))
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    // An entry takes drops of its own (it would insert the file's URL as
    // text), so it hears of files first.
    for (QLineEdit* entry : window->findChildren<QLineEdit*>())
        entry->installEventFilter(this);
}

QString DocumentDrop::refusal_of(const QDropEvent& drop, DropDecision& decision) const
{
    // The run copied the documents at its start: a path changed now would
    // show a file the package does not hold.
    if (run_in_progress_())
        return DROP_REFUSED_DURING_RUN;
    decision = rows_for_dropped_files(drop.mimeData()->urls(), is_bid_auction(bid_auction_.get()));
    if (!decision.refusal.isEmpty())
        return decision.refusal;
    // The paths are copied into the form; the files themselves stay where they are.
    if (!(drop.possibleActions() & Qt::CopyAction))
        return NOT_ON_THIS_DISK;
    return {};
}

void DocumentDrop::follow_refused_drag(QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::DragMove || type == QEvent::Drop) && !refusing_.isEmpty()) {
        const QPoint at = static_cast<QDropEvent*>(event)->position().toPoint();
        refused_(refusing_, window_->windowHandle()->mapToGlobal(at));
    }
    if (type == QEvent::Drop || type == QEvent::DragLeave)
        refusing_.clear();
}

bool DocumentDrop::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == window_->windowHandle()) {
        follow_refused_drag(event);
        return QObject::eventFilter(watched, event);
    }
    // The window's own events come once it exists on the screen.
    if (watched == window_ && type == QEvent::Show && window_->windowHandle())
        window_->windowHandle()->installEventFilter(this);
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    if (!drop->mimeData()->hasUrls())
        return QObject::eventFilter(watched, event);

    DropDecision decision;
    const QString refusal = refusal_of(*drop, decision);
    if (!refusal.isEmpty()) {
        drop->setDropAction(Qt::IgnoreAction);
        drop->ignore();
        // Said where the files are held as they come in; the window's
        // events carry it on to wherever they are held after, and let go.
        if (type == QEvent::DragEnter) {
            refusing_ = refusal;
            auto* widget = static_cast<QWidget*>(watched);
            refused_(refusal, widget->mapToGlobal(drop->position().toPoint()));
        }
        return true;
    }
    refusing_.clear();
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        for (const auto& [row, path] : decision.rows)
            file_vars_[row].set(path);
        taken_();
    }
    return true;
}
