#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

class BoundText;
class FileVars;
class QWidget;

// The rows that the files of one drop fill: slot key and the path as a
// picker shows it. The drop is refused (absent) when any file fits no row,
// is a folder or not on the local disk, or when two files would fill the
// same row: which of two PDFs the bidder meant is not for the program to
// guess. In bid-auction mode the quotation row takes nothing.
std::optional<QList<std::pair<QString, QString>>> rows_for_dropped_files(const QList<QUrl>& urls,
                                                                         bool bid_auction_mode);

// Files dropped anywhere on the window, the entries included, fill the
// document rows as if each path had been typed. A drop the rows cannot take
// is refused, so the drop cursor says so, and changes nothing. Text dragged
// onto an entry, without files, is left to the entry.
class DocumentDrop : public QObject {
public:
    DocumentDrop(QWidget* window, FileVars& file_vars, const BoundText& bid_auction);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FileVars& file_vars_;
    const BoundText& bid_auction_;
};
