#include "packaging/pdf_check.h"

#include "packaging/long_paths.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <exception>
#include <memory>

namespace {

// qpdf accepts the header anywhere in the first kilobyte, as readers do.
constexpr qint64 HEADER_WINDOW = 1024;

const QString PROBLEM_NOT_PDF = QStringLiteral("不是PDF文件（可能是改了扩展名的图片或其他文件），评标时无法打开");
const QString PROBLEM_UNREADABLE = QStringLiteral("已损坏（可能下载或复制不完整），评标时无法打开");
const QString PROBLEM_REPAIRED = QStringLiteral("已损坏（只能经修复后打开），评标时可能无法打开");
const QString PROBLEM_OPEN_PASSWORD = QStringLiteral("设置了打开密码，评标时可能无法打开");
const QString PROBLEM_NO_PAGES = QStringLiteral("没有任何页面，评标时看不到内容");

QByteArray qpdf_path(const QString& path)
{
#ifdef _WIN32
    // qpdf takes UTF-8 and opens the file through _wfopen, which takes the
    // extended-length form: a document may lie deeper than 260 characters.
    return extended_length_path(path).toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

bool has_pdf_header(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(HEADER_WINDOW).contains("%PDF-");
}

enum class Opening {
    opened,
    open_password,
    failed
};

// Opens the file with or without qpdf's reconstruction of a damaged
// cross-reference table. Warnings are kept with the document, not printed.
Opening open_pdf(QPDF& pdf, const QByteArray& path, bool recover, qsizetype* pages)
{
    pdf.setSuppressWarnings(true);
    pdf.setAttemptRecovery(recover);
    try {
        pdf.processFile(path.constData());
        // The page tree is where a reader goes first; a broken object on
        // the way fails here, not at processFile.
        *pages = static_cast<qsizetype>(QPDFPageDocumentHelper(pdf).getAllPages().size());
        return Opening::opened;
    } catch (const QPDFExc& failure) {
        return failure.getErrorCode() == qpdf_e_password ? Opening::open_password : Opening::failed;
    } catch (const std::exception&) {
        return Opening::failed;
    }
}

QString encryption_fact(QPDF& pdf)
{
    int revision = 0;
    int permissions = 0;
    if (!pdf.isEncrypted(revision, permissions))
        return QStringLiteral("无");
    // Opened without a password: only an owner password, which restricts
    // printing or copying and keeps nobody from reading.
    return QStringLiteral("仅权限密码 (R%1)").arg(revision);
}

// Fields of type /Sig whose value is a signature dictionary: signed, not
// merely placed for signing.
QString signed_signature_fields(QPDF& pdf)
{
    try {
        int signed_fields = 0;
        QPDFAcroFormDocumentHelper form(pdf);
        for (QPDFFormFieldObjectHelper& field : form.getFormFields()) {
            if (field.getFieldType() == "/Sig" && field.getValue().isDictionary())
                ++signed_fields;
        }
        return QString::number(signed_fields);
    } catch (const std::exception&) {
        return QStringLiteral("无法读取"); // a broken form is no reason to stop the bidder
    }
}

} // namespace

DocumentExamination examine_pdf(const QString& path, const std::atomic<bool>& cancelled)
{
    DocumentExamination examination;
    if (!has_pdf_header(path)) {
        examination.problems << PROBLEM_NOT_PDF;
        return examination;
    }
    const QByteArray native_path = qpdf_path(path);
    auto pdf = std::make_unique<QPDF>();
    qsizetype pages = 0;
    Opening opening = open_pdf(*pdf, native_path, false, &pages);
    bool repaired = false;
    if (opening == Opening::failed) {
        if (cancelled.load()) {
            examination.cancelled = true;
            return examination;
        }
        pdf = std::make_unique<QPDF>();
        opening = open_pdf(*pdf, native_path, true, &pages);
        repaired = opening == Opening::opened;
    }
    switch (opening) {
    case Opening::open_password:
        examination.problems << PROBLEM_OPEN_PASSWORD;
        examination.facts = QStringLiteral("加密: 有打开密码");
        return examination;
    case Opening::failed: examination.problems << PROBLEM_UNREADABLE; return examination;
    case Opening::opened: break;
    }
    if (repaired)
        examination.problems << PROBLEM_REPAIRED;
    if (pages == 0)
        examination.problems << PROBLEM_NO_PAGES;
    examination.facts = QStringLiteral("版本 %1, 页数 %2, 加密: %3, 已签名的签名域 %4, qpdf 警告 %5")
                            .arg(QString::fromStdString(pdf->getPDFVersion()))
                            .arg(pages)
                            .arg(encryption_fact(*pdf), signed_signature_fields(*pdf))
                            .arg(pdf->numWarnings());
    return examination;
}
