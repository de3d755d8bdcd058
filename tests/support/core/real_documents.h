#pragma once

// Documents that are what their names say, made by the tools that make
// real ones: PDFs written by qpdf, Word packages written by libzip, and
// compound files as the old Office format lays them out. The document
// check finds nothing wrong in the plain ones; tests damage them after.

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QString>
#include <QStringList>

#include <string>

struct PdfParts {
    int pages = 1;
    // Pseudo-random bytes in an uncompressed stream: an incompressible
    // document of about this many bytes more.
    qint64 filler_size = 0;
    quint64 seed = 1;
    // Instead: the filler stream holds this file's bytes, streamed.
    QString filler_file;
    // Encrypted with qpdf's AES-256 when either password is set; an empty
    // user password opens it for anyone, the owner password only restricts.
    std::string user_password;
    std::string owner_password;
    // RC4 with 128-bit keys (revision 3) in place of AES-256.
    bool rc4_encryption = false;
    // Objects in object streams under a cross-reference stream, as most
    // producers write them, in place of a classic table.
    bool object_streams = false;
    int signed_fields = 0;
};
bool write_pdf(const QString& path, const PdfParts& parts = {});
// Adds to a written PDF, as an incremental update, the encryption that
// covers embedded files only: pages and strings in the clear, the
// attachments under a crypt filter of their own opened by `password`.
bool encrypt_attachments_only(const QString& path, const std::string& password);

inline const QByteArray WORD_MAIN_TYPE =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
inline const QByteArray WORD_MACRO_MAIN_TYPE = "application/vnd.ms-word.document.macroEnabled.main+xml";

// A package as Word lays it out: the main part with its styles and
// settings, the core properties, and a hyperlink to a page outside.
struct DocxParts {
    QByteArray main_type = WORD_MAIN_TYPE;
    bool with_main_part = true;
    QByteArray main_xml; // empty: a paragraph of text
    // Members written with these bytes in place of their own
    // ("word/styles.xml" cut short; the relationships still name them), or
    // added after the package's own.
    QHash<QByteArray, QByteArray> changed_members;
    // Members left out, though the relationships still name them.
    QByteArrayList left_out;
    // Stored uncompressed as a member of its own, as Word keeps media.
    QByteArray filler;
    // Instead: that member holds this file's bytes, streamed.
    QString filler_file;
};
bool write_docx(const QString& path, const DocxParts& parts = {});
// A Word package of about `size` bytes, most of them incompressible.
bool write_docx_of_size(const QString& path, qint64 size, quint64 seed);

// A clean document of the kind the slot takes: a PDF or a Word package.
bool write_document_for(const QString& path, int slot_index);

// A compound file holding empty streams of these names.
bool write_compound_file(const QString& path, const QStringList& stream_names);
