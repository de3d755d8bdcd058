#pragma once

// Deflates one stream on several threads, the way pigz does: the input is
// cut into chunks of 1 MiB, each compressed on its own with the 32 KiB
// before it as preset dictionary and ended on a byte boundary (a sync
// flush, the last one a finish), so the pieces join into one standard raw
// Deflate stream. The CRC-32 of each chunk is combined in order.
//
// Memory stays bounded: a fixed pool of threads and a window of a few
// chunks per thread in flight. The caller pulls the compressed bytes in
// order with read(); input is read on the caller's thread as the window
// frees up, so a large file is never held in memory.
//
// An optional transform (the entry's encryption) runs over the compressed
// bytes in stream order on a thread of its own, so that neither the
// compressing threads nor the caller wait for it.

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// What the program knows of a stream it deflated: the CRC-32 of the
// compressed bytes (before any transform) and the compressed size of each
// chunk, in order, so that a reader can hold the stream to it and inflate
// the chunks apart.
struct DeflatedStream {
    std::uint32_t crc = 0;
    std::vector<std::uint64_t> chunk_sizes;
};

class ParallelDeflate {
public:
    // Fills `data` with up to `size` input bytes. Returns the number of
    // bytes read (fewer than asked is allowed), 0 at the end of the input,
    // or -1 with `error` set.
    using InputReader = std::function<std::int64_t(unsigned char* data, std::size_t size, QString* error)>;
    // Polled while reading; true stops the stream, which then fails.
    using CancelCheck = std::function<bool()>;
    // Changes compressed bytes in place; called once per piece, in stream
    // order, never concurrently. Returns false with `error` set.
    using Transform = std::function<bool(unsigned char* data, std::size_t size, QString* error)>;

    static constexpr std::size_t CHUNK_SIZE = std::size_t{1} << 20;
    static constexpr std::size_t DICTIONARY_SIZE = std::size_t{32} << 10;
    // Chunks in flight per thread: enough to keep every thread busy while
    // the caller drains the oldest one.
    static constexpr int CHUNKS_PER_THREAD = 2;

    // `threads` 0: worker_thread_count's default.
    explicit ParallelDeflate(InputReader reader, int threads = 0, CancelCheck cancelled = {}, Transform transform = {});
    ~ParallelDeflate();

    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // Copies up to `size` compressed bytes into `data`, in stream order.
    // Returns the number copied (fewer only at the end), 0 once the whole
    // stream has been delivered, or -1 with error() set. After a failure
    // every further call fails too.
    std::int64_t read(unsigned char* data, std::size_t size);

    // True once the whole stream has been delivered; only then are crc32()
    // and the sizes final.
    bool finished() const { return finished_; }
    std::uint32_t crc32() const { return crc_; }
    // The compressed bytes as the workers made them: the writer's own
    // record of the stream.
    const DeflatedStream& delivered() const { return delivered_; }
    std::uint64_t input_size() const { return input_size_; }
    std::uint64_t output_size() const { return output_size_; }
    const QString& error() const { return error_; }
    // The compressing threads; the transform has one more.
    int thread_count() const { return static_cast<int>(workers_.size()); }

    // The number of threads `threads` stands for (0: worker_thread_count's default).
    static int resolve_thread_count(int threads);

private:
    struct Chunk;

    Chunk& slot(std::uint64_t index) { return *window_[index % window_.size()]; }
    bool fill_window();
    bool read_chunk(Chunk& chunk, std::uint64_t index);
    bool wait_for_chunk(Chunk& chunk);
    bool is_cancelled() const { return cancelled_ && cancelled_(); }
    void work();
    void transform_in_order();
    void stop_threads();
    void fail(const QString& message);

    InputReader reader_;
    CancelCheck cancelled_;
    Transform transform_;

    std::vector<std::unique_ptr<Chunk>> window_;
    std::vector<std::thread> workers_;
    std::thread transformer_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable chunk_done_; // compressed, or transformed
    bool stopping_ = false;              // guarded by mutex_
    std::uint64_t submitted_ = 0; // chunks read and handed to the pool; written under mutex_ by the caller's thread
    std::uint64_t taken_ = 0;     // chunks a worker has started; guarded by mutex_

    // The caller's side, touched only by the thread that calls read().
    std::uint64_t delivering_ = 0; // index of the chunk being handed out
    std::size_t delivered_in_chunk_ = 0;
    bool delivering_ready_ = false;
    bool input_ended_ = false;
    bool finished_ = false;
    bool failed_ = false;
    std::uint32_t crc_ = 0;
    DeflatedStream delivered_;
    std::uint64_t input_size_ = 0;
    std::uint64_t output_size_ = 0;
    QString error_;
};
