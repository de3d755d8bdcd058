// Writes a bidder's three documents into a folder, real ones as the tools
// that make them write them, for end-to-end runs that start from outside:
// the stamped PDF, the editable bid and the quotation sheet, of the sizes
// given (bytes, mostly incompressible).
//   document_writer <folder> <pdf name> <pdf size> <word name> <word size> <sheet name> <sheet size>
#include "support/core/real_documents.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 8) {
        std::fputs("usage: document_writer <folder> <pdf> <size> <word> <size> <sheet> <size>\n", stderr);
        return 2;
    }
    const QDir folder(arguments[1]);
    PdfParts pdf;
    pdf.filler_size = arguments[3].toLongLong();
    bool ok = write_pdf(folder.filePath(arguments[2]), pdf);
    ok = ok && write_docx_of_size(folder.filePath(arguments[4]), arguments[5].toLongLong(), 2);
    ok = ok && write_docx_of_size(folder.filePath(arguments[6]), arguments[7].toLongLong(), 3);
    if (!ok)
        std::fputs("document_writer: a document could not be written\n", stderr);
    return ok ? 0 : 1;
}
