#include "support/core/real_documents.h"

#include "packaging/common/zip_path.h"
#include "packaging/input/rules.h"
#include "support/core/document_fixtures.h"

#include <QFile>
#include <QtEndian>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Hands qpdf the filler block by block as it writes, so a large document is
// never held whole.
class FillerProvider : public QPDFObjectHandle::StreamDataProvider {
public:
    FillerProvider(qint64 size, quint64 seed)
        : size_(size)
        , seed_(seed)
    {
    }

    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override
    {
        constexpr qint64 BLOCK = 4 << 20;
        quint64 block_seed = seed_;
        for (qint64 written = 0; written < size_; written += BLOCK) {
            QByteArray block = random_bytes(qMin(BLOCK, size_ - written), ++block_seed);
            pipeline->write(reinterpret_cast<unsigned char*>(block.data()), static_cast<size_t>(block.size()));
        }
        pipeline->finish();
    }

private:
    qint64 size_;
    quint64 seed_;
};

class FileProvider : public QPDFObjectHandle::StreamDataProvider {
public:
    explicit FileProvider(const QString& path)
        : path_(path)
    {
    }

    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override
    {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot open the filler file");
        QByteArray block(4 << 20, Qt::Uninitialized);
        for (qint64 got; (got = file.read(block.data(), block.size())) > 0;)
            pipeline->write(reinterpret_cast<unsigned char*>(block.data()), static_cast<size_t>(got));
        pipeline->finish();
    }

private:
    QString path_;
};

const char* const PARAGRAPH_XML =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:body><w:p><w:r><w:t>投标文件</w:t></w:r></w:p></w:body></w:document>";

const char* const RELATIONSHIPS_XML =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/></Relationships>";

const char* const MAIN_RELATIONSHIPS_XML =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
    "Target=\"/word/settings.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
    "Target=\"https://tender.example/notice.html\" TargetMode=\"External\"/></Relationships>";

const char* const STYLES_XML =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
    "<w:rPr><w:rFonts w:eastAsia=\"宋体\"/><w:sz w:val=\"24\"/></w:rPr></w:style></w:styles>";

const char* const SETTINGS_XML = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                 "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                 "<w:defaultTabStop w:val=\"420\"/><w:compat/></w:settings>";

const char* const CORE_PROPERTIES_XML =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<cp:coreProperties "
    "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>投标文件</dc:title></cp:coreProperties>";

QByteArray content_types_xml(const QByteArray& main_type)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Default Extension=\"bin\" ContentType=\"application/octet-stream\"/>"
           "<Override PartName=\"/word/document.xml\" ContentType=\""
           + main_type
           + "\"/>"
             "<Override PartName=\"/word/styles.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
             "<Override PartName=\"/word/settings.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
             "<Override PartName=\"/docProps/core.xml\" "
             "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/></Types>";
}

bool add_member(zip_t* archive, const char* name, const QByteArray& bytes, bool stored)
{
    zip_source_t* source = zip_source_buffer(archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
    if (!source)
        return false;
    const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    return zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                    0)
           == 0;
}

bool add_file_member(zip_t* archive, const char* name, const QString& path)
{
    zip_source_t* source = zip_source_file(archive, zip_path(path).constData(), 0, -1);
    if (!source)
        return false;
    const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    return zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0;
}

void put_u16(QByteArray& bytes, int offset, quint16 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

void put_u32(QByteArray& bytes, int offset, quint32 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

constexpr quint32 NO_STREAM = 0xFFFFFFFF;

void put_entry(QByteArray& directory, int index, const QString& name, int type, quint32 right, quint32 child)
{
    const int offset = index * 128;
    const std::u16string utf16 = name.toStdU16String();
    for (size_t i = 0; i < utf16.size(); ++i)
        put_u16(directory, offset + 2 * static_cast<int>(i), utf16[i]);
    put_u16(directory, offset + 0x40, name.isEmpty() ? 0 : static_cast<quint16>(2 * (utf16.size() + 1)));
    directory[offset + 0x42] = static_cast<char>(type);
    directory[offset + 0x43] = 1; // black
    put_u32(directory, offset + 0x44, NO_STREAM);
    put_u32(directory, offset + 0x48, right);
    put_u32(directory, offset + 0x4C, child);
    put_u32(directory, offset + 0x74, 0xFFFFFFFE); // no data
}

} // namespace

bool write_pdf(const QString& path, const PdfParts& parts)
{
    try {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper pages(pdf);
        for (int i = 0; i < parts.pages; ++i) {
            QPDFObjectHandle page = pdf.makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] /Resources << >> >>"));
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "0 0 1 rg 72 72 200 100 re f"));
            pages.addPage(page, false);
        }
        if (parts.filler_size > 0 || !parts.filler_file.isEmpty()) {
            QPDFObjectHandle filler = QPDFObjectHandle::newStream(&pdf);
            std::shared_ptr<QPDFObjectHandle::StreamDataProvider> provider;
            if (parts.filler_file.isEmpty())
                provider = std::make_shared<FillerProvider>(parts.filler_size, parts.seed);
            else
                provider = std::make_shared<FileProvider>(parts.filler_file);
            filler.replaceStreamData(provider, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            pdf.getRoot().replaceKey("/Filler", filler);
        }
        if (parts.signed_fields > 0 && parts.pages > 0) {
            // Each field is its own widget on the first page, as signing
            // tools place them.
            QPDFObjectHandle page = pages.getAllPages().front().getObjectHandle();
            QPDFObjectHandle fields = QPDFObjectHandle::newArray();
            QPDFObjectHandle annotations = QPDFObjectHandle::newArray();
            for (int i = 0; i < parts.signed_fields; ++i) {
                QPDFObjectHandle field = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                    "<< /FT /Sig /T (sig" + std::to_string(i)
                    + ") /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132"
                      " /V << /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached >> >>"));
                field.replaceKey("/P", page);
                fields.appendItem(field);
                annotations.appendItem(field);
            }
            page.replaceKey("/Annots", annotations);
            QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
            form.replaceKey("/Fields", fields);
            pdf.getRoot().replaceKey("/AcroForm", form);
        }
        // qpdf takes a path as libzip does: UTF-8 on Windows.
        QPDFWriter writer(pdf, zip_path(path).constData());
        writer.setStaticID(true); // the same bytes on every run
        writer.setCompressStreams(false);
        // A classic cross-reference table the tests can damage, unless asked.
        writer.setObjectStreamMode(parts.object_streams ? qpdf_o_generate : qpdf_o_disable);
        if (parts.rc4_encryption)
            writer.setR3EncryptionParametersInsecure(parts.user_password.c_str(), parts.owner_password.c_str(), true,
                                                     false, true, true, true, false, qpdf_r3p_none);
        else if (!parts.user_password.empty() || !parts.owner_password.empty())
            writer.setR6EncryptionParameters(parts.user_password.c_str(), parts.owner_password.c_str(), true, false,
                                             true, true, true, false, qpdf_r3p_none, true);
        writer.write();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool encrypt_attachments_only(const QString& path, const std::string& password)
{
    try {
        QPDF plain;
        plain.processFile(zip_path(path).constData());
        QPDFObjectHandle trailer = plain.getTrailer();
        const long long number = trailer.getKey("/Size").getIntValue();
        // qpdf works out the password's entries, as for a whole document.
        QPDFWriter writer(plain);
        writer.setOutputMemory();
        writer.setStaticID(true);
        writer.setR6EncryptionParameters(password.c_str(), password.c_str(), true, true, true, true, true, true,
                                         qpdf_r3p_full, false);
        writer.write();
        const std::shared_ptr<Buffer> encrypted_bytes = writer.getBufferSharedPointer();
        QPDF encrypted;
        encrypted.processMemoryFile("encrypted", reinterpret_cast<const char*>(encrypted_bytes->getBuffer()),
                                    encrypted_bytes->getSize(), password.c_str());
        QPDFObjectHandle encryption = encrypted.getTrailer().getKey("/Encrypt");
        std::string dictionary = "<< /Filter /Standard /V 5 /R 6 /Length 256 /P " + encryption.getKey("/P").unparse()
                                 + " /EncryptMetadata false"
                                 + " /StmF /Identity /StrF /Identity /EFF /StdCF"
                                   " /CF << /StdCF << /AuthEvent /EFOpen /CFM /AESV3 /Length 32 >> >>";
        for (const char* key : {"/O", "/U", "/OE", "/UE", "/Perms"})
            dictionary += std::string(" ") + key + " " + encryption.getKey(key).unparseBinary();
        dictionary += " >>";

        QByteArray bytes = read_all(path);
        const qsizetype at = bytes.lastIndexOf("startxref");
        if (at < 0)
            return false;
        const QByteArray previous = bytes.mid(at + 9).trimmed().split('\n').first().trimmed();
        const qsizetype object_offset = bytes.size();
        QByteArray update = QByteArray::number(number) + " 0 obj\n" + QByteArray::fromStdString(dictionary)
                            + "\nendobj\n";
        const qsizetype table_offset = object_offset + update.size();
        update += "xref\n" + QByteArray::number(number) + " 1\n"
                  + QByteArray::number(object_offset).rightJustified(10, '0') + " 00000 n \n" + "trailer\n<< /Size "
                  + QByteArray::number(number + 1) + " /Root "
                  + QByteArray::fromStdString(trailer.getKey("/Root").unparse()) + " /ID "
                  + QByteArray::fromStdString(trailer.getKey("/ID").unparse()) + " /Prev " + previous + " /Encrypt "
                  + QByteArray::number(number) + " 0 R >>\nstartxref\n" + QByteArray::number(table_offset)
                  + "\n%%EOF\n";
        return write_text_file(path, bytes + update);
    } catch (const std::exception&) {
        return false;
    }
}

bool write_docx(const QString& path, const DocxParts& parts)
{
    int error = 0;
    zip_t* archive = zip_open(zip_path(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    const QByteArray main = parts.main_xml.isEmpty() ? QByteArray(PARAGRAPH_XML) : parts.main_xml;
    QList<std::pair<const char*, QByteArray>> members = {
        {"[Content_Types].xml", content_types_xml(parts.main_type)},
        {"_rels/.rels", RELATIONSHIPS_XML},
        {"docProps/core.xml", CORE_PROPERTIES_XML},
    };
    if (parts.with_main_part)
        members.append({"word/document.xml", main});
    members.append({{"word/_rels/document.xml.rels", MAIN_RELATIONSHIPS_XML},
                    {"word/styles.xml", STYLES_XML},
                    {"word/settings.xml", SETTINGS_XML}});
    // libzip keeps the bytes of a buffer until the archive is closed.
    QByteArrayList kept;
    bool added = true;
    for (const auto& [name, bytes] : members) {
        if (!added || parts.left_out.contains(name))
            continue;
        kept << parts.changed_members.value(name, bytes);
        added = add_member(archive, name, kept.last(), false);
    }
    QByteArrayList added_names = parts.changed_members.keys();
    std::sort(added_names.begin(), added_names.end()); // the same bytes on every run
    for (const QByteArray& name : added_names) {
        const bool own = std::any_of(members.begin(), members.end(),
                                     [&name](const auto& member) { return name == member.first; });
        if (added && !own)
            added = add_member(archive, name.constData(), parts.changed_members[name], false);
    }
    if (added && !parts.filler.isEmpty())
        added = add_member(archive, "word/media/filler.bin", parts.filler, true);
    if (added && !parts.filler_file.isEmpty())
        added = add_file_member(archive, "word/media/filler.bin", parts.filler_file);
    if (!added) {
        zip_discard(archive);
        return false;
    }
    return zip_close(archive) == 0;
}

bool write_docx_of_size(const QString& path, qint64 size, quint64 seed)
{
    // Headers and the three XML parts take about a kilobyte.
    DocxParts parts;
    parts.filler = random_bytes(qMax<qint64>(0, size - 1200), seed);
    return write_docx(path, parts);
}

bool write_document_for(const QString& path, int slot_index)
{
    return document_slots()[slot_index].required_extension == QStringLiteral(".pdf") ? write_pdf(path)
                                                                                     : write_docx(path);
}

bool write_compound_file(const QString& path, const QStringList& stream_names)
{
    // Version 3, 512-byte sectors: the header, one FAT sector (sector 0) and
    // one directory sector (sector 1) of four entries; the streams are empty.
    constexpr int SECTOR = 512;
    QByteArray header(SECTOR, '\0');
    const unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(header.data(), signature, sizeof signature);
    put_u16(header, 0x18, 0x003E);
    put_u16(header, 0x1A, 0x0003);
    put_u16(header, 0x1C, 0xFFFE);
    put_u16(header, 0x1E, 9);
    put_u16(header, 0x20, 6);
    put_u32(header, 0x2C, 1);          // FAT sectors
    put_u32(header, 0x30, 1);          // first directory sector
    put_u32(header, 0x38, 4096);       // mini stream cut-off
    put_u32(header, 0x3C, 0xFFFFFFFE); // no mini FAT
    put_u32(header, 0x44, 0xFFFFFFFE); // no further DIFAT
    put_u32(header, 0x4C, 0);          // the FAT is sector 0
    for (int i = 1; i < 109; ++i)
        put_u32(header, 0x4C + 4 * i, 0xFFFFFFFF);

    QByteArray fat(SECTOR, '\xFF');
    put_u32(fat, 0, 0xFFFFFFFD); // sector 0 is the FAT
    put_u32(fat, 4, 0xFFFFFFFE); // the directory ends in sector 1

    if (stream_names.size() > 3)
        return false;
    QByteArray directory(SECTOR, '\0');
    // The streams hang as a right-leaning chain from the root's child.
    const int streams = static_cast<int>(stream_names.size());
    put_entry(directory, 0, QStringLiteral("Root Entry"), 5, NO_STREAM, streams == 0 ? NO_STREAM : 1);
    for (int i = 0; i < streams; ++i)
        put_entry(directory, i + 1, stream_names[i], 2, i + 1 < streams ? static_cast<quint32>(i + 2) : NO_STREAM,
                  NO_STREAM);
    for (int i = streams + 1; i < 4; ++i)
        put_entry(directory, i, QString(), 0, NO_STREAM, NO_STREAM);
    return write_text_file(path, header + fat + directory);
}
