#pragma once

// Where the PDF lies in a file as readers find it: a download or a mail
// gateway may put bytes before its header or after its last end-of-file
// marker, which readers step over. qpdf finds neither when they are more
// than a kilobyte long; it reads the stretch between them as its input.

#include <QFile>
#include <QString>

#include <qpdf/InputSource.hh>

#include <optional>
#include <string>

struct PdfStretch {
    qint64 start = 0; // the header's offset, where the document's offsets count from
    qint64 end = 0;   // just after the last end-of-file marker, or the file's end
    qint64 file_size = 0;

    bool is_whole_file() const { return start == 0 && end == file_size; }
};

// Nothing when the file has no PDF header near its start: it is no PDF.
std::optional<PdfStretch> find_pdf_stretch(const QString& path);

// The stretch of the file as qpdf's input: offsets count from its start
// and it ends at its end.
class PdfStretchInput : public InputSource {
public:
    PdfStretchInput(const QString& path, const PdfStretch& stretch);

    bool is_open() const { return file_.isOpen(); }

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return position_; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { position_ = 0; }
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

private:
    QFile file_;
    const std::string name_;
    const qint64 start_;
    const qint64 size_;
    qint64 position_ = 0;
};
