#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>

class BoundText;
class FileVars;
class QDropEvent;
class QWidget;

// The rows that the files of one drop fill (slot key and the path as a
// picker shows it), or why the drop is refused: a file fits no row, is a
// folder or not on the local disk, is the quotation sheet under another
// name, or two files would fill the same row (which of two PDFs the bidder
// meant is not for the program to guess). In bid-auction mode the
// quotation row takes nothing.
struct DropDecision {
    QList<std::pair<QString, QString>> rows;
    QString refusal; // empty: the rows take the drop
};
DropDecision rows_for_dropped_files(const QList<QUrl>& urls, bool bid_auction_mode);

// Said when a drop comes while a package is being made.
extern const QString DROP_REFUSED_DURING_RUN;

// Files dropped anywhere on the window, the entries included, fill the
// document rows as if each path had been typed. A drop the rows cannot take,
// or one during a run (the run has copied the documents already), is
// refused, so the drop cursor says so, changes nothing, and the window is
// told why where the files are held, following them as they move. Text
// dragged onto an entry, without files, is left to the entry.
class DocumentDrop : public QObject {
public:
    // `run_in_progress` tells whether a package is being made; `refused`
    // shows a refusal's reason at `global_position`, where the files are
    // held; `taken` is told of a drop the rows took.
    DocumentDrop(QWidget* window, FileVars& file_vars, const BoundText& bid_auction,
                 std::function<bool()> run_in_progress,
                 std::function<void(const QString& reason, const QPoint& global_position)> refused,
                 std::function<void()> taken);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString refusal_of(const QDropEvent& drop, DropDecision& decision) const;
    // The window's own drag events: the toolkit gives a refused drag's moves
    // and its drop to no widget.
    void follow_refused_drag(QEvent* event);

    QWidget* window_;
    FileVars& file_vars_;
    const BoundText& bid_auction_;
    std::function<bool()> run_in_progress_;
    std::function<void(const QString&, const QPoint&)> refused_;
    std::function<void()> taken_;
    QString refusing_; // why the drag held over the window now is refused
};
