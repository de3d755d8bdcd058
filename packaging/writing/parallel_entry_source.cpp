#include "packaging/writing/parallel_entry_source.h"

#include "packaging/common/shown_path.h"
#include "packaging/writing/parallel_deflate.h"
#include "packaging/writing/winzip_aes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr std::uint32_t UNIX_REGULAR_FILE = 0100000;
constexpr std::uint32_t DOS_READ_ONLY = 0x01;

} // namespace

std::uint32_t parallel_entry_attributes(QFileDevice::Permissions permissions)
{
    struct Bit {
        QFileDevice::Permission permission;
        std::uint32_t mode;
    };
    static const Bit BITS[] = {
        {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200}, {QFileDevice::ExeOwner, 0100},
        {QFileDevice::ReadGroup, 0040}, {QFileDevice::WriteGroup, 0020}, {QFileDevice::ExeGroup, 0010},
        {QFileDevice::ReadOther, 0004}, {QFileDevice::WriteOther, 0002}, {QFileDevice::ExeOther, 0001},
    };
    std::uint32_t mode = UNIX_REGULAR_FILE;
    for (const Bit& bit : BITS) {
        if (permissions.testFlag(bit.permission))
            mode |= bit.mode;
    }
    return mode << 16 | (permissions.testFlag(QFileDevice::WriteOwner) ? 0 : DOS_READ_ONLY);
}

namespace {

class ParallelEntrySource {
public:
    ParallelEntrySource(const QFileInfo& file, const Secret* password, int threads, EntrySourceEvents events)
        : file_path_(file.filePath())
        , password_(password)
        , threads_(threads)
        , events_(std::move(events))
        , expected_size_(file.size())
        , mtime_(static_cast<time_t>(file.lastModified().toSecsSinceEpoch()))
        , attributes_(parallel_entry_attributes(file.permissions()))
    {
        zip_error_init(&error_);
    }

    ~ParallelEntrySource() { zip_error_fini(&error_); }

    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) noexcept;

private:
    enum class Part {
        Header,
        Body,
        Code,
        End
    };

    zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t open();
    zip_int64_t read(unsigned char* data, std::size_t length);
    void close();
    zip_int64_t stat(void* data, zip_uint64_t length);
    zip_int64_t file_attributes(void* data, zip_uint64_t length);
    zip_int64_t fail(int code, const QString& description);

    QString file_path_;
    const Secret* password_; // null: a plain entry
    int threads_;
    EntrySourceEvents events_;
    qint64 expected_size_;
    time_t mtime_;
    std::uint32_t attributes_;
    zip_error_t error_;

    QFile file_;
    std::unique_ptr<ParallelDeflate> deflate_;
    std::unique_ptr<WinzipAesEncryptor> aes_;
    Part part_ = Part::Header;
    std::size_t part_offset_ = 0;
    WinzipAesEncryptor::Code code_{};

    // Known once the whole entry has been read.
    bool complete_ = false;
    std::uint32_t crc_ = 0;
    DeflatedStream stored_;
    std::uint64_t size_ = 0;
    std::uint64_t compressed_size_ = 0;
};

zip_int64_t ParallelEntrySource::fail(int code, const QString& description)
{
    zip_error_set(&error_, code, 0);
    if (events_.failed)
        events_.failed(description);
    return -1;
}

zip_int64_t ParallelEntrySource::open()
{
    close();
    complete_ = false;
    file_.setFileName(file_path_);
    if (!file_.open(QIODevice::ReadOnly))
        return fail(ZIP_ER_OPEN, QStringLiteral("无法打开 %1: %2").arg(shown_path(file_path_), file_.errorString()));

    auto read_file = [this](unsigned char* data, std::size_t size, QString* error) -> std::int64_t {
        const qint64 n = file_.read(reinterpret_cast<char*>(data), static_cast<qint64>(size));
        if (n < 0)
            *error = QStringLiteral("无法读取 %1: %2").arg(shown_path(file_path_), file_.errorString());
        return n;
    };
    ParallelDeflate::Transform encrypt;
    if (password_ != nullptr) {
        aes_ = std::make_unique<WinzipAesEncryptor>();
        QString aes_error;
        if (!aes_->start(password_->bytes(), static_cast<std::size_t>(password_->size()), &aes_error))
            return fail(ZIP_ER_INTERNAL, aes_error);
        // Runs on the stream's own ordered thread, off libzip's thread.
        encrypt = [aes = aes_.get()](unsigned char* data, std::size_t size, QString* error) {
            return aes->encrypt(data, size, error);
        };
    }
    deflate_ = std::make_unique<ParallelDeflate>(read_file, threads_, events_.cancelled, encrypt);
    part_ = (password_ != nullptr) ? Part::Header : Part::Body;
    part_offset_ = 0;
    return 0;
}

// Hands out the entry's data in order: for the encrypted kind the salt and
// verifier, the encrypted Deflate stream and the authentication code; for
// the plain kind the Deflate stream alone. A short read is fine, libzip
// asks again until it gets 0.
zip_int64_t ParallelEntrySource::read(unsigned char* data, std::size_t length)
{
    if (events_.cancelled && events_.cancelled())
        return fail(ZIP_ER_CANCELLED, QStringLiteral("cancelled"));
    switch (part_) {
    case Part::Header: {
        const auto& header = aes_->header();
        const std::size_t n = std::min(length, header.size() - part_offset_);
        std::memcpy(data, header.data() + part_offset_, n);
        part_offset_ += n;
        if (part_offset_ == header.size())
            part_ = Part::Body;
        return static_cast<zip_int64_t>(n);
    }
    case Part::Body: {
        const std::int64_t n = deflate_->read(data, length);
        if (n < 0) {
            const bool cancelled = events_.cancelled && events_.cancelled();
            return fail(cancelled ? ZIP_ER_CANCELLED : ZIP_ER_READ, deflate_->error());
        }
        if (events_.progress)
            events_.progress(deflate_->input_size());
        if (deflate_->finished()) {
            crc_ = deflate_->crc32();
            stored_ = deflate_->delivered();
            size_ = deflate_->input_size();
            compressed_size_ = deflate_->output_size();
            if (aes_) {
                QString aes_error;
                if (!aes_->finish(code_, &aes_error))
                    return fail(ZIP_ER_INTERNAL, aes_error);
                compressed_size_ += WinzipAesEncryptor::OVERHEAD;
                part_ = Part::Code;
                part_offset_ = 0;
            } else {
                part_ = Part::End;
            }
        }
        return n;
    }
    case Part::Code: {
        const std::size_t n = std::min(length, code_.size() - part_offset_);
        std::memcpy(data, code_.data() + part_offset_, n);
        part_offset_ += n;
        if (part_offset_ == code_.size())
            part_ = Part::End;
        return static_cast<zip_int64_t>(n);
    }
    case Part::End:
        // libzip writes each piece before it asks for the next, so the end
        // of the data means the entry is in the archive.
        complete_ = true;
        return 0;
    }
    return 0;
}

void ParallelEntrySource::close()
{
    deflate_.reset(); // stops and joins the threads
    aes_.reset();     // wipes the keys
    file_.close();
}

zip_int64_t ParallelEntrySource::stat(void* data, zip_uint64_t length)
{
    zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
    if (st == nullptr)
        return -1;
    zip_stat_init(st);
    st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    st->size = complete_ ? size_ : static_cast<zip_uint64_t>(expected_size_);
    st->mtime = mtime_;
    st->comp_method = ZIP_CM_DEFLATE;
    st->encryption_method = (password_ != nullptr) ? ZIP_EM_AES_256 : ZIP_EM_NONE;
    if (complete_) {
        st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
        st->crc = crc_;
        st->comp_size = compressed_size_;
    }
    return sizeof(zip_stat_t);
}

zip_int64_t ParallelEntrySource::file_attributes(void* data, zip_uint64_t length)
{
    zip_file_attributes_t* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &error_);
    if (attributes == nullptr)
        return -1;
    zip_file_attributes_init(attributes);
    attributes->valid = ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
    attributes->host_system = ZIP_OPSYS_UNIX;
    attributes->external_file_attributes = attributes_;
    return sizeof(zip_file_attributes_t);
}

zip_int64_t ParallelEntrySource::run(void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    switch (command) {
    case ZIP_SOURCE_OPEN: return open();
    case ZIP_SOURCE_READ: return read(static_cast<unsigned char*>(data), static_cast<std::size_t>(length));
    case ZIP_SOURCE_CLOSE: {
        const bool completed = complete_;
        close();
        if (completed && events_.completed)
            events_.completed(stored_);
        return 0;
    }
    case ZIP_SOURCE_STAT: return stat(data, length);
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: return file_attributes(data, length);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, length);
    case ZIP_SOURCE_FREE: delete this; return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS,
                                              ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default: zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// libzip is C: nothing may be thrown through it.
zip_int64_t ParallelEntrySource::handle(void* data, zip_uint64_t length, zip_source_cmd_t command) noexcept
{
    try {
        return run(data, length, command);
    } catch (const std::bad_alloc&) {
        return fail(ZIP_ER_MEMORY, QStringLiteral("out of memory"));
    } catch (const std::exception& exception) {
        return fail(ZIP_ER_INTERNAL, QString::fromLocal8Bit(exception.what()));
    }
}

zip_int64_t dispatch(void* user_data, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    return static_cast<ParallelEntrySource*>(user_data)->handle(data, length, command);
}

} // namespace

zip_source_t* create_parallel_entry_source(const QString& file_path, const Secret* password, int threads,
                                           EntrySourceEvents events, zip_error_t* error, QString* description)
{
    const QFileInfo info(file_path);
    if (!info.isFile()) {
        zip_error_set(error, ZIP_ER_OPEN, 0);
        *description = QStringLiteral("无法打开 %1: 不是可读的普通文件").arg(shown_path(file_path));
        return nullptr;
    }
    auto* source = new ParallelEntrySource(info, password, threads, std::move(events));
    zip_source_t* zip_source = zip_source_function_create(dispatch, source, error);
    if (zip_source == nullptr) {
        delete source;
        *description = QStringLiteral("无法为 %1 创建数据源: %2")
                           .arg(shown_path(file_path), QString::fromLocal8Bit(zip_error_strerror(error)));
    }
    return zip_source;
}
