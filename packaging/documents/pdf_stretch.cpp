#include "packaging/documents/pdf_stretch.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// A header further in than this is no longer a PDF's, whatever follows.
constexpr qint64 HEADER_SEARCH = 64 * 1024;
// qpdf looks for "startxref" in the last 1054 bytes, as the format places it.
constexpr qint64 QPDF_TAIL = 1054;
// How far back from the end readers' repair still finds the document's end.
constexpr qint64 END_SEARCH = 1024 * 1024;

QByteArray read_at(QFile& file, qint64 offset, qint64 size)
{
    return file.seek(offset) ? file.read(size) : QByteArray();
}

} // namespace

std::optional<PdfStretch> find_pdf_stretch(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qsizetype header = file.read(HEADER_SEARCH).indexOf("%PDF-");
    if (header < 0)
        return std::nullopt;
    PdfStretch stretch;
    stretch.file_size = file.size();
    stretch.end = stretch.file_size;
    // qpdf takes a header in the first kilobyte itself.
    stretch.start = header < 1024 - 5 ? 0 : header;
    if (read_at(file, qMax<qint64>(0, stretch.file_size - QPDF_TAIL), QPDF_TAIL).contains("startxref"))
        return stretch;
    const qint64 tail_start = qMax<qint64>(stretch.start, stretch.file_size - END_SEARCH);
    const QByteArray tail = read_at(file, tail_start, stretch.file_size - tail_start);
    qsizetype marker = tail.lastIndexOf("%%EOF");
    if (marker < 0)
        return stretch;
    marker += 5;
    while (marker < tail.size() && (tail[marker] == '\r' || tail[marker] == '\n'))
        ++marker;
    stretch.end = tail_start + marker;
    return stretch;
}

PdfStretchInput::PdfStretchInput(const QString& path, const PdfStretch& stretch)
    : file_(path)
    , name_(path.toStdString())
    , start_(stretch.start)
    , size_(stretch.end - stretch.start)
{
    file_.open(QIODevice::ReadOnly);
}

qpdf_offset_t PdfStretchInput::findAndSkipNextEOL()
{
    char block[8192];
    for (;;) {
        const qint64 at = position_;
        const size_t got = read(block, sizeof block);
        if (got == 0)
            return position_;
        const char* const end = block + got;
        const char* eol = std::find_if(static_cast<const char*>(block), end,
                                       [](char c) { return c == '\r' || c == '\n'; });
        if (eol == end)
            continue;
        const qint64 found = at + (eol - block);
        const char* after = std::find_if(eol, end, [](char c) { return c != '\r' && c != '\n'; });
        position_ = at + (after - block);
        if (after == end) {
            // The run of line ends may go on past this block.
            char next = 0;
            while (read(&next, 1) == 1) {
                if (next != '\r' && next != '\n') {
                    --position_;
                    break;
                }
            }
        }
        return found;
    }
}

void PdfStretchInput::seek(qpdf_offset_t offset, int whence)
{
    qint64 to = offset;
    if (whence == SEEK_CUR)
        to += position_;
    else if (whence == SEEK_END)
        to += size_;
    if (to < 0)
        throw std::runtime_error(name_ + ": seek before the beginning of the document");
    position_ = to;
}

size_t PdfStretchInput::read(char* buffer, size_t length)
{
    setLastOffset(position_);
    const qint64 wanted = qMin<qint64>(static_cast<qint64>(length), qMax<qint64>(0, size_ - position_));
    if (wanted == 0)
        return 0;
    if (!file_.seek(start_ + position_))
        throw std::runtime_error(name_ + ": cannot seek");
    const qint64 got = file_.read(buffer, wanted);
    if (got < 0)
        throw std::runtime_error(name_ + ": cannot read");
    position_ += got;
    return static_cast<size_t>(got);
}

void PdfStretchInput::unreadCh(char)
{
    if (position_ > 0)
        --position_;
}
