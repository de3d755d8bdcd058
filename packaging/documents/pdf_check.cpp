#include "packaging/documents/pdf_check.h"

#include "packaging/common/long_paths.h"
#include "packaging/documents/pdf_stretch.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace {

const QString PROBLEM_NOT_PDF = QStringLiteral("不是PDF文件（可能是改了扩展名的图片或其他文件），评标时无法打开");
const QString PROBLEM_UNREADABLE = QStringLiteral("已损坏（可能下载或复制不完整），评标时无法打开");
const QString PROBLEM_CONTENT_LOST = QStringLiteral("已损坏（部分页面的内容无法读取），评标时可能无法打开");
const QString PROBLEM_OPEN_PASSWORD = QStringLiteral("设置了打开密码，评标时可能无法打开");
const QString PROBLEM_BROKEN_ENCRYPTION = QStringLiteral("加密信息有误（阅读器会要求输入密码），评标时无法打开");
const QString PROBLEM_NO_PAGES = QStringLiteral("没有任何页面，评标时看不到内容");

// A key given in place of the password when only the attachments are
// encrypted: the pages are then read without one.
const char* const ANY_KEY = "0000000000000000000000000000000000000000000000000000000000000000";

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

enum class Opening {
    opened,
    open_password,
    failed
};

// Opens the document as readers do, rebuilding a damaged cross-reference
// table where they would. Warnings are kept with the document, not printed.
Opening open_pdf(QPDF& pdf, const QString& path, const PdfStretch& stretch, bool key_for_password)
{
    pdf.setSuppressWarnings(true);
    pdf.setPasswordIsHexKey(key_for_password);
    const char* const password = key_for_password ? ANY_KEY : "";
    try {
        if (stretch.is_whole_file()) {
            pdf.processFile(qpdf_path(path).constData(), password);
        } else {
            auto input = std::make_shared<PdfStretchInput>(path, stretch);
            if (!input->is_open())
                return Opening::failed;
            pdf.processInputSource(input, password);
        }
        return Opening::opened;
    } catch (const QPDFExc& failure) {
        return failure.getErrorCode() == qpdf_e_password ? Opening::open_password : Opening::failed;
    } catch (const std::exception&) {
        return Opening::failed;
    }
}

// The stretch readers find first; the whole file when qpdf cannot read
// that stretch.
Opening open_document(std::unique_ptr<QPDF>& pdf, const QString& path, const PdfStretch& stretch, bool key_for_password)
{
    pdf = std::make_unique<QPDF>();
    const Opening opening = open_pdf(*pdf, path, stretch, key_for_password);
    if (opening != Opening::failed || stretch.is_whole_file())
        return opening;
    pdf = std::make_unique<QPDF>();
    return open_pdf(*pdf, path, PdfStretch{0, stretch.file_size, stretch.file_size}, key_for_password);
}

// Empty when the file is not encrypted.
QPDFObjectHandle encryption_dictionary(QPDF& pdf)
{
    QPDFObjectHandle encryption = pdf.getTrailer().getKey("/Encrypt");
    return encryption.isDictionary() ? encryption : QPDFObjectHandle::newDictionary();
}

// The document's strings and streams in the clear, only the embedded
// files under a crypt filter of their own: readers show the pages without
// a password and ask for one when an attachment is opened.
bool encrypts_attachments_only(QPDF& pdf)
{
    QPDFObjectHandle encryption = encryption_dictionary(pdf);
    QPDFObjectHandle version = encryption.getKey("/V");
    if (!version.isInteger() || version.getIntValue() < 4 || !encryption.getKey("/EFF").isName())
        return false;
    for (const char* key : {"/StmF", "/StrF"}) {
        QPDFObjectHandle filter = encryption.getKey(key);
        if (!filter.isNull() && !filter.isNameAndEquals("/Identity"))
            return false;
    }
    return true;
}

// A 40- or 128-bit key without its length: qpdf takes 128 bits where the
// format and the readers take 40, so only qpdf finds the empty password.
bool key_length_missing(QPDF& pdf)
{
    QPDFObjectHandle encryption = encryption_dictionary(pdf);
    QPDFObjectHandle version = encryption.getKey("/V");
    return version.isInteger() && (version.getIntValue() == 2 || version.getIntValue() == 3)
           && !encryption.getKey("/Length").isInteger();
}

// Whether a stream is read through a crypt filter of its own: a filter
// /Crypt whose parameters name a filter other than /Identity.
bool has_own_crypt_filter(QPDFObjectHandle dictionary)
{
    QPDFObjectHandle filters = dictionary.getKey("/Filter");
    QPDFObjectHandle parameters = dictionary.getKey("/DecodeParms");
    const int count = filters.isArray() ? filters.getArrayNItems() : 1;
    for (int i = 0; i < count; ++i) {
        QPDFObjectHandle filter = filters.isArray() ? filters.getArrayItem(i) : filters;
        QPDFObjectHandle parameter = parameters.isArray() ? parameters.getArrayItem(i) : parameters;
        if (!filter.isNameAndEquals("/Crypt") || !parameter.isDictionary())
            continue;
        QPDFObjectHandle name = parameter.getKey("/Name");
        if (name.isName() && !name.isNameAndEquals("/Identity"))
            return true;
    }
    return false;
}

struct PageObjects {
    int lost = 0;                // there, and could not be read
    bool own_encryption = false; // a stream under a crypt filter of its own
};

// Every object the page tree and its pages use, resolved where the
// cross-reference table points, without decoding a stream. A reference to
// an object the file never had is null, as the format has it; only one
// whose reading failed is lost.
PageObjects examine_page_objects(QPDF& pdf)
{
    PageObjects objects;
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> pending{pdf.getRoot().getKey("/Pages")};
    while (!pending.empty()) {
        QPDFObjectHandle object = pending.back();
        pending.pop_back();
        if (object.isIndirect()) {
            if (!seen.insert(object.getObjGen()).second)
                continue;
            const size_t warnings = pdf.numWarnings();
            if (object.isNull()) {
                objects.lost += pdf.numWarnings() > warnings ? 1 : 0;
                continue;
            }
        }
        if (object.isStream()) {
            object = object.getDict();
            objects.own_encryption = objects.own_encryption || has_own_crypt_filter(object);
        }
        if (object.isDictionary()) {
            // An attachment's file is opened on its own, not to show a page.
            for (auto item : object.ditems()) {
                if (item.first != "/EF")
                    pending.push_back(item.second);
            }
        } else if (object.isArray()) {
            for (auto item : object.aitems())
                pending.push_back(item);
        }
    }
    return objects;
}

// The pages readers find walking the page tree: a page listed twice is
// shown twice, a node of the tree met a second time is passed over.
qsizetype reachable_pages(QPDF& pdf)
{
    qsizetype pages = 0;
    std::set<QPDFObjGen> nodes;
    std::vector<QPDFObjectHandle> pending{pdf.getRoot().getKey("/Pages")};
    while (!pending.empty()) {
        QPDFObjectHandle node = pending.back();
        pending.pop_back();
        if (!node.isDictionary())
            continue;
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) {
            pages += node.getKey("/Type").isNameAndEquals("/Pages") ? 0 : 1;
        } else if (!node.isIndirect() || nodes.insert(node.getObjGen()).second) {
            for (auto kid : kids.aitems())
                pending.push_back(kid);
        }
    }
    return pages;
}

// What readers count: the page tree's /Count, which they trust over the
// pages they would find by walking it.
std::optional<long long> counted_pages(QPDF& pdf)
{
    QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
    QPDFObjectHandle count = tree.isDictionary() ? tree.getKey("/Count") : QPDFObjectHandle::newNull();
    return count.isInteger() ? std::optional<long long>(count.getIntValue()) : std::nullopt;
}

QString encryption_fact(QPDF& pdf, bool attachments_only)
{
    int revision = 0;
    int permissions = 0;
    if (!pdf.isEncrypted(revision, permissions))
        return QStringLiteral("无");
    if (attachments_only)
        return QStringLiteral("仅附件加密 (R%1)").arg(revision);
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

// qpdf's warnings say what was repaired, as readers repair it unasked.
QString warnings_fact(QPDF& pdf)
{
    const std::vector<QPDFExc> warnings = pdf.getWarnings();
    if (warnings.empty())
        return QStringLiteral("0");
    return QStringLiteral("%1（首条: %2）")
        .arg(warnings.size())
        .arg(QString::fromStdString(warnings.front().getMessageDetail()));
}

DocumentExamination examined(const QString& problem, const QString& facts = {})
{
    DocumentExamination examination;
    examination.problems << problem;
    examination.facts = facts;
    return examination;
}

} // namespace

DocumentExamination examine_pdf(const QString& path, const std::atomic<bool>& cancelled)
{
    const std::optional<PdfStretch> stretch = find_pdf_stretch(path);
    if (!stretch)
        return examined(PROBLEM_NOT_PDF);
    std::unique_ptr<QPDF> pdf;
    bool attachments_only = false;
    switch (open_document(pdf, path, *stretch, false)) {
    case Opening::opened: break;
    case Opening::failed: return examined(PROBLEM_UNREADABLE);
    case Opening::open_password:
        if (cancelled.load()) {
            DocumentExamination examination;
            examination.cancelled = true;
            return examination;
        }
        attachments_only = open_document(pdf, path, *stretch, true) == Opening::opened
                           && encrypts_attachments_only(*pdf);
        if (!attachments_only)
            return examined(PROBLEM_OPEN_PASSWORD, QStringLiteral("加密: 有打开密码"));
        break;
    }

    DocumentExamination examination;
    qsizetype pages = 0;
    try {
        if (key_length_missing(*pdf))
            return examined(PROBLEM_BROKEN_ENCRYPTION, QStringLiteral("加密: 缺少密钥长度"));
        pages = reachable_pages(*pdf);
        const std::optional<long long> counted = counted_pages(*pdf);
        const PageObjects objects = examine_page_objects(*pdf);
        if (pages == 0 || (counted && *counted <= 0))
            examination.problems << PROBLEM_NO_PAGES;
        else if (attachments_only && objects.own_encryption)
            return examined(PROBLEM_OPEN_PASSWORD, QStringLiteral("加密: 页面内容有自己的加密"));
        else if (!counted || *counted != pages || objects.lost > 0)
            examination.problems << PROBLEM_CONTENT_LOST;
    } catch (const std::exception&) {
        return examined(PROBLEM_UNREADABLE);
    }
    const QString stretch_fact =
        stretch->is_whole_file()
            ? QString()
            : QStringLiteral(", 文档位于文件的 %1 至 %2 字节").arg(stretch->start).arg(stretch->end);
    examination.facts = QStringLiteral("版本 %1, 页数 %2, 加密: %3, 已签名的签名域 %4, qpdf 警告 %5%6")
                            .arg(QString::fromStdString(pdf->getPDFVersion()))
                            .arg(pages)
                            .arg(encryption_fact(*pdf, attachments_only), signed_signature_fields(*pdf),
                                 warnings_fact(*pdf), stretch_fact);
    return examination;
}
