#include "packaging/common/document_digest.h"

#include "packaging/common/openssl_support.h"
#include "packaging/common/worker_threads.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace {

// Pieces in flight per hashing thread: one being hashed, one waiting.
constexpr std::size_t PIECES_PER_THREAD = 2;

} // namespace

bool piece_digest(const unsigned char* data, std::size_t size, DocumentDigest& digest, QString* error)
{
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != digest.size()) {
        *error = openssl_failure("EVP_Digest(SHA-256)");
        return false;
    }
    return true;
}

PieceHasher::PieceHasher()
    : context_(EVP_MD_CTX_new())
{
}

PieceHasher::~PieceHasher()
{
    EVP_MD_CTX_free(context_);
}

bool PieceHasher::start(QString* error)
{
    if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        *error = openssl_failure("EVP_DigestInit_ex(SHA-256)");
        return false;
    }
    return true;
}

bool PieceHasher::update(const unsigned char* data, std::size_t size, QString* error)
{
    if (EVP_DigestUpdate(context_, data, size) != 1) {
        *error = openssl_failure("EVP_DigestUpdate(SHA-256)");
        return false;
    }
    return true;
}

bool PieceHasher::finish(DocumentDigest& digest, QString* error)
{
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest.data(), &length) != 1 || length != digest.size()) {
        *error = openssl_failure("EVP_DigestFinal_ex(SHA-256)");
        return false;
    }
    return true;
}

std::optional<DocumentDigest> digest_of_pieces(const std::vector<DocumentDigest>& pieces, std::uint64_t length,
                                               QString* error)
{
    std::vector<unsigned char> summary(pieces.size() * sizeof(DocumentDigest) + sizeof length);
    for (std::size_t i = 0; i < pieces.size(); ++i)
        std::memcpy(summary.data() + i * sizeof(DocumentDigest), pieces[i].data(), sizeof(DocumentDigest));
    for (std::size_t i = 0; i < sizeof length; ++i)
        summary[pieces.size() * sizeof(DocumentDigest) + i] = static_cast<unsigned char>(length >> (8 * i));
    DocumentDigest digest{};
    if (!piece_digest(summary.data(), summary.size(), digest, error))
        return std::nullopt;
    return digest;
}

QString digest_hex(const DocumentDigest& digest)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<qsizetype>(digest.size())).toHex());
}

DocumentDigester::DocumentDigester(int threads)
{
    const int count = worker_thread_count(threads);
    for (std::size_t i = 0; i < static_cast<std::size_t>(count) * PIECES_PER_THREAD; ++i)
        free_.push_back(std::make_unique<Piece>());
    try {
        for (int i = 0; i < count; ++i)
            workers_.push_back(start_worker_thread([this] { work(); }));
    } catch (...) {
        // A joinable thread must not be destroyed; stop those already running.
        stop();
        throw;
    }
}

DocumentDigester::~DocumentDigester()
{
    stop();
}

void DocumentDigester::stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        if (worker.joinable())
            worker.join();
}

bool DocumentDigester::add(const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const std::span<unsigned char> room = space();
        if (room.empty())
            return false;
        const std::size_t n = std::min(size, room.size());
        std::memcpy(room.data(), data, n);
        fill(n);
        data += n;
        size -= n;
    }
    return error_.isEmpty();
}

std::span<unsigned char> DocumentDigester::space()
{
    if (!error_.isEmpty())
        return {};
    if (!filling_) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !free_.empty() || !failure_.isEmpty(); });
        if (!failure_.isEmpty()) {
            error_ = failure_;
            return {};
        }
        filling_ = std::move(free_.back());
        free_.pop_back();
        filling_->bytes.resize(PIECE_SIZE);
        filling_->size = 0;
    }
    return std::span<unsigned char>(filling_->bytes).subspan(filling_->size);
}

void DocumentDigester::fill(std::size_t size)
{
    filling_->size += size;
    length_ += size;
    if (filling_->size == PIECE_SIZE)
        submit();
}

void DocumentDigester::submit()
{
    filling_->index = pieces_++;
    {
        const std::lock_guard lock(mutex_);
        if (digests_.size() < pieces_)
            digests_.resize(pieces_);
        queued_.push_back(std::move(filling_));
        ++pending_;
    }
    changed_.notify_all();
}

std::optional<DocumentDigest> DocumentDigester::finish()
{
    if (!error_.isEmpty())
        return std::nullopt;
    // The last piece may be short; an empty document has no piece at all.
    if (filling_ && filling_->size > 0)
        submit();
    std::vector<DocumentDigest> digests;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return pending_ == 0; });
        if (!failure_.isEmpty()) {
            error_ = failure_;
            return std::nullopt;
        }
        digests = digests_;
    }
    return digest_of_pieces(digests, length_, &error_);
}

void DocumentDigester::work()
{
    for (;;) {
        std::unique_ptr<Piece> piece;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
            if (stopping_)
                return;
            piece = std::move(queued_.front());
            queued_.pop_front();
        }
        DocumentDigest digest{};
        QString error;
        const bool ok = piece_digest(piece->bytes.data(), piece->size, digest, &error);
        {
            const std::lock_guard lock(mutex_);
            if (ok)
                digests_[piece->index] = digest;
            else if (failure_.isEmpty())
                failure_ = error;
            free_.push_back(std::move(piece));
            --pending_;
        }
        changed_.notify_all();
    }
}
