#include "packaging/read_back/chunked_entry_check.h"

#include "packaging/common/document_digest.h"
#include "packaging/common/worker_threads.h"
#include "packaging/read_back/chunk_authentication.h"
#include "packaging/read_back/winzip_aes_reading.h"
#include "packaging/writing/parallel_deflate.h"

#include <QFile>

#include <openssl/crypto.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int RAW_WINDOW_BITS = -15; // raw Deflate, as ZIP stores it
// inflate()'s data_type after Z_BLOCK: at a block boundary, and in the last block.
constexpr int AT_BLOCK_BOUNDARY = 128;
constexpr int IN_LAST_BLOCK = 64;
constexpr int UNUSED_BITS = 7;
// WinZip AES entries below this size leave the CRC out.
constexpr std::uint64_t AES_SMALL_ENTRY_SIZE = 20;

static_assert(ParallelDeflate::CHUNK_SIZE == DocumentDigester::PIECE_SIZE,
              "each chunk's inflated bytes are one piece of the document's digest");

QString hex(quint32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

// How much of the decrypted stream, the inflated bytes and the staged copy
// a thread holds at once.
constexpr std::size_t STREAM_BLOCK = std::size_t{64} << 10;
static_assert(STREAM_BLOCK >= ParallelDeflate::DICTIONARY_SIZE, "the staged block holds a whole dictionary");
// Chunk buffers of the encrypted kind beyond one for each worker: a chunk
// read ahead of its turn at the authentication waits in one.
constexpr std::size_t SPARE_CHUNK_BUFFERS = 2;

// The blocks of one thread, reused from chunk to chunk.
struct Buffers {
    std::vector<unsigned char> decrypted = std::vector<unsigned char>(STREAM_BLOCK);
    std::vector<unsigned char> inflated = std::vector<unsigned char>(STREAM_BLOCK);
    std::vector<unsigned char> staged = std::vector<unsigned char>(STREAM_BLOCK);
};

// What one chunk gave.
struct ChunkResult {
    quint32 stored_crc = 0;
    quint32 content_crc = 0;
    DocumentDigest digest{};
};

class ChunkedCheck {
public:
    ChunkedCheck(const QString& package_path, const StoredEntry& stored, const ExpectedEntry& expected,
                 const Secret* password, std::atomic<bool>& stop, std::atomic<std::uint64_t>& compared)
        : package_path_(package_path)
        , stored_(stored)
        , expected_(expected)
        , password_(password)
        , chunk_sizes_(expected.deflated->chunk_sizes)
        , size_(expected.layout.uncompressed_size)
        , stop_(stop)
        , compared_(compared)
    {
    }

    std::optional<Failure> run(int threads)
    {
        // The writer cuts every MiB of input, and one chunk more ends the
        // stream: a document of n whole MiB has n + 1 chunks, the last empty.
        const std::size_t count = size_ / ParallelDeflate::CHUNK_SIZE + 1;
        // The encrypted kind wraps the stream in its salt and verifier and
        // the authentication code.
        const std::uint64_t overhead = password_ ? winzip_aes::OVERHEAD : 0;
        std::uint64_t total = 0;
        for (const std::uint64_t size : chunk_sizes_)
            total += size;
        if (chunk_sizes_.size() != count || total + overhead != stored_.compressed_size) {
            fail(QStringLiteral("的压缩数据分块与写入时不符：%1 块共 %2 字节，目录记为 %3 字节")
                     .arg(chunk_sizes_.size())
                     .arg(total + overhead)
                     .arg(stored_.compressed_size));
            return failure_;
        }
        stream_offset_ = stored_.data_offset + (password_ ? static_cast<qint64>(winzip_aes::HEADER_SIZE) : 0);
        if (password_ && !open_encryption())
            return failure_;
        offsets_.resize(count);
        for (std::size_t i = 1; i < count; ++i)
            offsets_[i] = offsets_[i - 1] + chunk_sizes_[i - 1];
        results_.resize(count);

        const int used = std::clamp<int>(threads, 1, static_cast<int>(count));
        if (password_) {
            authentication_.emplace(static_cast<std::size_t>(used) + SPARE_CHUNK_BUFFERS, stop_);
            QString error;
            if (!authentication_->start(keys_, &error)) {
                fail(QStringLiteral("无法计算认证码: %1").arg(error));
                return failure_;
            }
        }
        std::vector<std::thread> workers;
        for (int i = 0; i < used; ++i)
            workers.push_back(start_worker_thread([this] { guarded([this] { work(); }); }));
        for (std::thread& worker : workers)
            worker.join();
        if (failure_ || stop_.load())
            return failure_;
        if (password_ && !check_code())
            return failure_;
        return combine();
    }

private:
    void fail(const QString& reason, const QString& details = {})
    {
        {
            const std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = Failure{reason, details};
            stop_.store(true);
        }
        if (authentication_)
            authentication_->wake();
    }

    void guarded(const std::function<void()>& task)
    {
        try {
            task();
        } catch (const std::exception& error) {
            fail(QStringLiteral("校验时出错: %1").arg(QString::fromLocal8Bit(error.what())));
        } catch (...) {
            fail(QStringLiteral("校验时出错"));
        }
    }

    // Reads the salt and the verifier: a wrong verifier means the keys are
    // not the password's, and nothing after it can match.
    bool open_encryption()
    {
        QFile package(package_path_);
        std::array<unsigned char, winzip_aes::HEADER_SIZE> header{};
        if (stored_.compressed_size < winzip_aes::OVERHEAD || !package.open(QIODevice::ReadOnly)
            || !read_at(package, stored_.data_offset, header.data(), static_cast<qint64>(header.size()))) {
            fail(QStringLiteral("的盐值和密码校验值读不全"));
            return false;
        }
        QString error;
        if (!winzip_aes::derive_keys(password_->bytes(), static_cast<std::size_t>(password_->size()), header.data(),
                                     keys_, &error)) {
            fail(QStringLiteral("的密钥无法生成: %1").arg(error));
            return false;
        }
        if (CRYPTO_memcmp(keys_.verifier.data(), header.data() + winzip_aes::SALT_SIZE, winzip_aes::VERIFIER_SIZE)
            != 0) {
            fail(QStringLiteral("的密码校验值不符"));
            return false;
        }
        return true;
    }

    // The HMAC-SHA1 the chunks fed, against the code that follows the
    // ciphertext.
    bool check_code()
    {
        winzip_aes::Code computed{};
        QString error;
        if (!authentication_->finish(computed, &error)) {
            fail(QStringLiteral("无法计算认证码: %1").arg(error));
            return false;
        }
        if (CRYPTO_memcmp(computed.data(), stored_code_.data(), computed.size()) != 0) {
            fail(QStringLiteral("的认证码（HMAC-SHA1）与加密数据不符"));
            return false;
        }
        return true;
    }

    void work()
    {
        QFile package(package_path_);
        QFile staged(expected_.staged_path);
        if (!package.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return fail(QStringLiteral("的数据无法读取: %1").arg(package.errorString()));
        if (!staged.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("的暂存文件无法读取: %1").arg(staged.errorString()));
        z_stream inflater{};
        if (inflateInit2(&inflater, RAW_WINDOW_BITS) != Z_OK)
            return fail(QStringLiteral("无法解压: zlib 初始化失败"));
        std::optional<winzip_aes::KeyStream> key_stream;
        if (password_) {
            QString error;
            key_stream.emplace();
            if (!key_stream->start(keys_, &error)) {
                inflateEnd(&inflater);
                return fail(QStringLiteral("无法解密: %1").arg(error));
            }
        }
        Buffers buffers;
        // The plain kind's chunks are this thread's alone; the encrypted
        // kind's go on to the authentication once checked.
        ChunkAuthentication::Buffer own;
        while (!stop_.load()) {
            ChunkAuthentication::Buffer* const chunk = authentication_ ? authentication_->take() : &own;
            if (chunk == nullptr)
                break;
            const std::size_t index = next_++;
            if (index >= chunk_sizes_.size()) {
                if (authentication_)
                    authentication_->give_back(chunk);
                break;
            }
            const bool checked = check_chunk(index, package, staged, inflater, key_stream ? &*key_stream : nullptr,
                                             *chunk, buffers);
            if (authentication_) {
                QString error;
                if (!checked)
                    authentication_->give_back(chunk);
                else if (!authentication_->hand_over(index, chunk, static_cast<std::size_t>(chunk_sizes_[index]),
                                                     &error))
                    fail(QStringLiteral("无法计算认证码: %1").arg(error));
            }
            if (!checked)
                break;
        }
        inflateEnd(&inflater);
    }

    static bool read_at(QFile& file, qint64 offset, unsigned char* data, qint64 size)
    {
        if (size == 0)
            return true;
        return file.seek(offset) && file.read(reinterpret_cast<char*>(data), size) == size;
    }

    // Reads the chunk's stored bytes into `chunk` in one go, the last
    // chunk's with the authentication code after them, and goes through
    // them and the staged copy a block at a time.
    bool check_chunk(std::size_t index, QFile& package, QFile& staged, z_stream& inflater,
                     winzip_aes::KeyStream* key_stream, ChunkAuthentication::Buffer& chunk, Buffers& buffers)
    {
        const bool last = index + 1 == chunk_sizes_.size();
        const std::uint64_t start = index * ParallelDeflate::CHUNK_SIZE;
        const std::uint64_t length = std::min<std::uint64_t>(ParallelDeflate::CHUNK_SIZE,
                                                             size_ - std::min<std::uint64_t>(start, size_));
        const std::size_t dictionary = static_cast<std::size_t>(
            std::min<std::uint64_t>(ParallelDeflate::DICTIONARY_SIZE, start));

        // The staged copy's 32 KiB before the chunk prime the inflater; the
        // staged file then stands at the chunk's first byte.
        if (!read_at(staged, static_cast<qint64>(start - dictionary), buffers.staged.data(),
                     static_cast<qint64>(dictionary))
            || !staged.seek(static_cast<qint64>(start)))
            return fail_chunk(QStringLiteral("的暂存文件无法读取: %1").arg(staged.errorString()));
        if (inflateReset(&inflater) != Z_OK
            || (dictionary > 0
                && inflateSetDictionary(&inflater, buffers.staged.data(), static_cast<uInt>(dictionary)) != Z_OK))
            return fail_chunk(QStringLiteral("无法解压: zlib 复位失败"));
        QString error;
        if (key_stream && !key_stream->seek(offsets_[index], &error))
            return fail_chunk(QStringLiteral("无法解密: %1").arg(error));
        const std::size_t stored_size = static_cast<std::size_t>(chunk_sizes_[index]);
        chunk.resize(stored_size + (last && key_stream ? winzip_aes::CODE_SIZE : 0));
        if (!read_at(package, stream_offset_ + static_cast<qint64>(offsets_[index]), chunk.data(),
                     static_cast<qint64>(chunk.size())))
            return fail_chunk(QStringLiteral("的数据读取失败: %1").arg(package.errorString()));
        if (last && key_stream)
            std::memcpy(stored_code_.data(), chunk.data() + stored_size, stored_code_.size());
        PieceHasher hasher;
        const bool hashing = expected_.source_digest && length > 0;
        if (hashing && !hasher.start(&error))
            return fail_chunk(QStringLiteral("的摘要无法计算: %1").arg(error));

        ChunkResult& result = results_[index];
        std::size_t unread = stored_size;
        std::uint64_t produced = 0;
        inflater.avail_in = 0;
        int code = Z_OK;
        bool output_full = false;
        for (;;) {
            if (inflater.avail_in == 0 && unread > 0) {
                const std::size_t n = std::min(unread, buffers.decrypted.size());
                // The ciphertext stays as read, for the authentication.
                unsigned char* stream = chunk.data() + (stored_size - unread);
                if (key_stream) {
                    if (!key_stream->apply(stream, buffers.decrypted.data(), n, &error))
                        return fail_chunk(QStringLiteral("无法解密: %1").arg(error));
                    stream = buffers.decrypted.data();
                }
                result.stored_crc = static_cast<quint32>(crc32_z(result.stored_crc, stream, n));
                unread -= n;
                inflater.next_in = stream;
                inflater.avail_in = static_cast<uInt>(n);
            }
            const bool input_done = inflater.avail_in == 0 && unread == 0;
            // With all input read, one more call still empties the window
            // of a full output buffer, and ends the stream after the final
            // block, where inflate() first stops at its boundary.
            if (input_done && !output_full && !last)
                break;
            inflater.next_out = buffers.inflated.data();
            inflater.avail_out = static_cast<uInt>(buffers.inflated.size());
            // Block by block, so that where the input ends inflate() says
            // whether that is a block boundary.
            code = inflate(&inflater, Z_BLOCK);
            output_full = inflater.avail_out == 0;
            const std::size_t made = buffers.inflated.size() - inflater.avail_out;
            if (made > 0
                && !compare_output(buffers, staged, hashing ? &hasher : nullptr, start, produced, made, length))
                return false;
            produced += made;
            if (code == Z_STREAM_END)
                break;
            if (code == Z_BUF_ERROR && input_done)
                break; // nothing more to make
            if (code != Z_OK)
                return fail_chunk(QStringLiteral("的压缩数据无法解压（第 %1 块）: %2")
                                      .arg(index + 1)
                                      .arg(QLatin1String(inflater.msg ? inflater.msg : zError(code))));
            if (input_done && !output_full && last && made == 0)
                break; // the final call made nothing and ended nothing
        }
        const bool stream_ended = code == Z_STREAM_END;
        if (stream_ended && (inflater.avail_in != 0 || unread != 0))
            return fail_chunk(QStringLiteral("的压缩数据结束之后还有多余的字节"));
        if (produced != length)
            return fail_chunk(
                QStringLiteral("第 %1 块解压后为 %2 字节，应为 %3 字节").arg(index + 1).arg(produced).arg(length));
        const bool boundary = (inflater.data_type & AT_BLOCK_BOUNDARY) && !(inflater.data_type & IN_LAST_BLOCK)
                              && (inflater.data_type & UNUSED_BITS) == 0;
        if (last ? !stream_ended : (stream_ended || !boundary))
            return fail_chunk(last ? QStringLiteral("的压缩数据不完整：Deflate 流没有结束")
                                   : QStringLiteral("的压缩数据第 %1 块没有止于块边界").arg(index + 1));
        if (hashing && !hasher.finish(result.digest, &error))
            return fail_chunk(QStringLiteral("的摘要无法计算: %1").arg(error));
        return true;
    }

    // The bytes just inflated against the staged copy at the same place.
    bool compare_output(Buffers& buffers, QFile& staged, PieceHasher* hasher, std::uint64_t start,
                        std::uint64_t produced, std::size_t made, std::uint64_t length)
    {
        if (produced + made > length)
            return fail_chunk(QStringLiteral("解压后比暂存文件长"));
        const auto wanted = static_cast<qint64>(made);
        if (staged.read(reinterpret_cast<char*>(buffers.staged.data()), wanted) != wanted)
            return fail_chunk(QStringLiteral("的暂存文件无法读取: %1").arg(staged.errorString()));
        if (std::memcmp(buffers.inflated.data(), buffers.staged.data(), made) != 0) {
            const auto at =
                std::mismatch(buffers.inflated.data(), buffers.inflated.data() + made, buffers.staged.data()).first
                - buffers.inflated.data();
            return fail_chunk(QStringLiteral("的内容与暂存文件不同：自第 %1 字节起")
                                  .arg(start + produced + static_cast<std::uint64_t>(at) + 1));
        }
        compared_.fetch_add(made, std::memory_order_relaxed);
        ChunkResult& result = results_[static_cast<std::size_t>(start / ParallelDeflate::CHUNK_SIZE)];
        result.content_crc = static_cast<quint32>(crc32_z(result.content_crc, buffers.staged.data(), made));
        QString error;
        if (hasher && !hasher->update(buffers.staged.data(), made, &error))
            return fail_chunk(QStringLiteral("的摘要无法计算: %1").arg(error));
        return true;
    }

    bool fail_chunk(const QString& reason)
    {
        fail(reason);
        return false;
    }

    // The chunks' CRCs and digests joined in order, against the writer's,
    // the headers' and the source's.
    std::optional<Failure> combine() const
    {
        quint32 stored_crc = 0;
        quint32 content_crc = 0;
        std::vector<DocumentDigest> pieces;
        for (std::size_t i = 0; i < results_.size(); ++i) {
            const std::uint64_t start = i * ParallelDeflate::CHUNK_SIZE;
            const std::uint64_t length = std::min<std::uint64_t>(ParallelDeflate::CHUNK_SIZE,
                                                                 size_ - std::min<std::uint64_t>(start, size_));
            stored_crc = static_cast<quint32>(
                crc32_combine(stored_crc, results_[i].stored_crc, static_cast<z_off_t>(chunk_sizes_[i])));
            content_crc = static_cast<quint32>(
                crc32_combine(content_crc, results_[i].content_crc, static_cast<z_off_t>(length)));
            if (length > 0)
                pieces.push_back(results_[i].digest);
        }
        if (stored_crc != expected_.deflated->crc)
            return Failure{QStringLiteral("的压缩数据与写入时不同（CRC-32 为 %1，写入时为 %2）")
                               .arg(hex(stored_crc), hex(expected_.deflated->crc)),
                           {}};
        // WinZip AES entries under 20 bytes carry no CRC (AE-2): their
        // authentication code protects the data instead.
        const quint32 meant_crc = (password_ && size_ < AES_SMALL_ENTRY_SIZE) ? 0 : content_crc;
        if (stored_.crc != meant_crc)
            return Failure{QStringLiteral("的 CRC-32 不符：目录记为 %1，应为 %2").arg(hex(stored_.crc), hex(meant_crc)),
                           {}};
        if (!expected_.source_digest)
            return std::nullopt;
        QString error;
        const std::optional<DocumentDigest> digest = digest_of_pieces(pieces, size_, &error);
        if (!digest)
            return Failure{QStringLiteral("的摘要无法计算: %1").arg(error), {}};
        if (*digest != *expected_.source_digest)
            return Failure{QStringLiteral("的内容与原文件不同（SHA-256 不符）"),
                           QStringLiteral("原文件 SHA-256: %1\n包内 SHA-256: %2")
                               .arg(digest_hex(*expected_.source_digest), digest_hex(*digest))};
        return std::nullopt;
    }

    const QString& package_path_;
    const StoredEntry& stored_;
    const ExpectedEntry& expected_;
    const Secret* password_; // null: the plain kind
    const std::vector<std::uint64_t>& chunk_sizes_;
    const std::uint64_t size_;
    std::atomic<bool>& stop_;
    std::atomic<std::uint64_t>& compared_;

    qint64 stream_offset_ = 0;                          // where the Deflate stream (or its ciphertext) begins
    winzip_aes::EntryKeys keys_;                        // the encrypted kind's, read by every thread
    std::optional<ChunkAuthentication> authentication_; // the encrypted kind's
    winzip_aes::Code stored_code_{};                    // written by the thread that reads the last chunk
    std::vector<std::uint64_t> offsets_;
    std::vector<ChunkResult> results_; // each written by the one thread that checks its chunk
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::optional<Failure> failure_; // guarded by mutex_
};

} // namespace

bool checkable_by_chunks(const ExpectedEntry& expected)
{
    return expected.deflated && !expected.deflated->chunk_sizes.empty();
}

std::optional<Failure> check_entry_chunks(const QString& package_path, const StoredEntry& stored,
                                          const ExpectedEntry& expected, const Secret* password, int threads,
                                          std::atomic<bool>& stop, std::atomic<std::uint64_t>& compared)
{
    return ChunkedCheck(package_path, stored, expected, password, stop, compared).run(threads);
}
