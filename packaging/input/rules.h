#pragma once

// The fixed rules of a bid package: limits, the package extension, the
// prescribed name of the quotation sheet, the document slots, the character
// sets and the two name cleaners. Everything here is stateless and counts
// code points, never UTF-16 units.

#include <QString>
#include <QStringList>

#include <array>
#include <string>

inline constexpr int MIN_PASSWORD_LENGTH = 1;
inline constexpr int MAX_PASSWORD_LENGTH = 128;
inline constexpr qint64 MAX_TOTAL_FILE_SIZE = 200LL * 1024 * 1024; // 209715200 bytes
inline constexpr char TARGET_EXTENSION[] = ".qelto";
// The tender prescribes this name for the quotation sheet, and the package
// carries the sheet under it.
inline const QString QUOTE_FILE_REQUIRED_NAME = QStringLiteral("投标报价一览表.docx");

struct DocumentSlot {
    const char* key;            // "stamped_pdf", "editable_word", "quote_word"
    QString missing_label;      // label in the missing-document warning
    QString required_extension; // ".pdf" or ".docx", compared lower-cased
    bool used_in_bid_auction;
    // Entry name in the package before cleaning: the cleaned company name
    // followed by this suffix, or this text alone when it is not prefixed.
    QString entry_name_suffix;
    bool entry_name_prefixed_by_company;
    // How the document check names the document to the bidder.
    QString check_label;
    // How the file picker names the kind of file: "PDF" or "Word".
    QString document_kind;

    QString entry_name(const QString& cleaned_company_name) const;
    // The key as the form's path fields are keyed.
    QString field_key() const { return QString::fromLatin1(key); }
    // The file picker's title and its one filter, from the kind and the extension.
    QString picker_title() const;
    QString file_filter() const;
};

// The document slots, always in this order.
const std::array<DocumentSlot, 3>& document_slots();
// Each slot by what it holds.
const DocumentSlot& stamped_pdf_slot();
const DocumentSlot& editable_word_slot();
const DocumentSlot& quote_word_slot();

// The values the bid-auction check box gives the form's `bid_auction`:
// ticked, and not ticked.
inline const QString BID_AUCTION_ON = QStringLiteral("1");
inline const QString BID_AUCTION_OFF = QStringLiteral("0");
inline bool is_bid_auction(const QString& bid_auction)
{
    return bid_auction == BID_AUCTION_ON;
}

// The slots a package of the given mode is made of.
QList<const DocumentSlot*> slots_in_use(bool bid_auction);

// Character sets, by code point.
bool is_whitespace(char32_t code_point);
bool is_allowed_password_char(char32_t code_point);
bool is_filename_whitelisted(char32_t code_point);
bool is_company_name_blacklisted(char32_t code_point);

// The code points of a text; an unpaired surrogate stays one code point of
// its own (outside every set above).
std::u32string to_code_points(const QString& text);
QString from_code_points(const std::u32string& code_points);

// Removes whitespace from both ends, nothing inside.
QString trim_whitespace(const QString& text);

QString sanitize_filename_component(const QString& name);
QString sanitize_company_name(const QString& name);
qint64 estimate_compressed_size(const QStringList& file_paths);
