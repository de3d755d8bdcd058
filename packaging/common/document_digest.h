#pragma once

// The digest a document is known by from the moment its bytes are read from
// the bidder's file to the moment its entry is read back from the package:
// SHA-256 of each MiB of the document in order, then SHA-256 of those
// digests followed by the length as 8 little-endian bytes. Cutting it into
// pieces lets several cores share a large document; any change of any byte
// still changes the digest.

#include <QHash>
#include <QString>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

using DocumentDigest = std::array<unsigned char, 32>;

// The digest of each staged file's source, by staged name.
using SourceDigests = QHash<QString, DocumentDigest>;

QString digest_hex(const DocumentDigest& digest);

// SHA-256 of one piece of a document.
bool piece_digest(const unsigned char* data, std::size_t size, DocumentDigest& digest, QString* error);

// SHA-256 of one piece fed in parts, for a reader that never holds the
// piece whole.
class PieceHasher {
public:
    PieceHasher();
    ~PieceHasher();
    PieceHasher(const PieceHasher&) = delete;
    PieceHasher& operator=(const PieceHasher&) = delete;

    // Starts a new piece. False with `error`.
    bool start(QString* error);
    bool update(const unsigned char* data, std::size_t size, QString* error);
    bool finish(DocumentDigest& digest, QString* error);

private:
    struct evp_md_ctx_st* context_;
};

// The document's digest from the digests of its pieces, in order, and its
// length.
std::optional<DocumentDigest> digest_of_pieces(const std::vector<DocumentDigest>& pieces, std::uint64_t length,
                                               QString* error);

// Takes a document's bytes in order, in blocks of any size, and hashes its
// pieces on threads of its own while the caller goes on reading.
class DocumentDigester {
public:
    static constexpr std::size_t PIECE_SIZE = std::size_t{1} << 20;

    // `threads` 0: worker_thread_count's default.
    explicit DocumentDigester(int threads = 0);
    ~DocumentDigester();
    DocumentDigester(const DocumentDigester&) = delete;
    DocumentDigester& operator=(const DocumentDigester&) = delete;

    // False with error() set once hashing has failed.
    bool add(const unsigned char* data, std::size_t size);
    // Where the document's next bytes go for a reader that reads them
    // straight into the digester, sparing a copy: the rest of the piece
    // being filled, waiting for a free piece. Empty with error() set once
    // hashing has failed.
    std::span<unsigned char> space();
    // Takes the first `size` bytes of space() as the document's next bytes.
    void fill(std::size_t size);
    // The digest of everything added; nothing with error() set.
    std::optional<DocumentDigest> finish();
    const QString& error() const { return error_; }

private:
    struct Piece {
        std::vector<unsigned char> bytes;
        std::size_t size = 0;
        std::size_t index = 0;
    };

    void submit();
    void work();
    void stop();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Piece>> queued_; // guarded by mutex_
    std::vector<std::unique_ptr<Piece>> free_;  // guarded by mutex_
    std::vector<DocumentDigest> digests_;       // guarded by mutex_
    std::size_t pending_ = 0;                   // queued or being hashed; guarded by mutex_
    bool stopping_ = false;                     // guarded by mutex_
    QString failure_;                           // guarded by mutex_

    // The caller's side.
    std::unique_ptr<Piece> filling_;
    std::size_t pieces_ = 0;
    std::uint64_t length_ = 0;
    QString error_;
};
