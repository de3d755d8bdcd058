#include "packaging/writing/parallel_deflate.h"

#include "packaging/common/worker_threads.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// How often a caller waiting for a chunk looks at the cancel flag.
constexpr auto CANCEL_POLL_INTERVAL = std::chrono::milliseconds(20);
// Raw Deflate (no zlib header or trailer), zlib's default window and memory.
constexpr int RAW_WINDOW_BITS = -15;
constexpr int MEMORY_LEVEL = 8;
// Room a sync flush adds after the data: an empty stored block.
constexpr std::size_t SYNC_FLUSH_SIZE = 5;

QString zlib_failure(const char* step, int code, const z_stream& stream)
{
    return QStringLiteral("zlib %1 failed (%2): %3")
        .arg(QLatin1String(step), QString::number(code), QLatin1String(stream.msg ? stream.msg : zError(code)));
}

} // namespace

struct ParallelDeflate::Chunk {
    // The preset dictionary (the input just before this chunk) followed by
    // the chunk's own data. Written by the caller's thread before the chunk
    // is submitted, then only read by the worker.
    std::vector<unsigned char> input;
    std::size_t dictionary_size = 0;
    std::size_t data_size = 0;
    bool last = false;

    // Written by the worker, then changed by the transform; `compressed`
    // and `ready` (under the mutex) publish the rest.
    std::vector<unsigned char> output;
    std::size_t output_size = 0;
    std::uint32_t crc = 0;
    std::uint32_t output_crc = 0; // of the compressed bytes, before the transform
    QString error;
    bool compressed = false;
    bool ready = false; // compressed, and transformed when there is a transform
};

namespace {

// Compresses one chunk into `output`: primed with its dictionary, ended on
// a byte boundary so the next chunk's bytes can follow directly, and with
// the final block flag only on the last chunk.
QString deflate_chunk(z_stream& stream, const unsigned char* input, std::size_t dictionary_size, std::size_t data_size,
                      bool last, std::vector<unsigned char>& output, std::size_t& output_size)
{
    int code = deflateReset(&stream);
    if (code != Z_OK)
        return zlib_failure("deflateReset", code, stream);
    if (dictionary_size > 0) {
        code = deflateSetDictionary(&stream, input, static_cast<uInt>(dictionary_size));
        if (code != Z_OK)
            return zlib_failure("deflateSetDictionary", code, stream);
    }
    const std::size_t bound = deflateBound(&stream, static_cast<uLong>(data_size)) + SYNC_FLUSH_SIZE;
    if (output.size() < bound)
        output.resize(bound);

    stream.next_in = const_cast<Bytef*>(input + dictionary_size);
    stream.avail_in = static_cast<uInt>(data_size);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    std::size_t produced = 0;
    for (;;) {
        if (produced == output.size())
            output.resize(output.size() + (std::size_t{64} << 10));
        stream.next_out = output.data() + produced;
        stream.avail_out = static_cast<uInt>(output.size() - produced);
        code = deflate(&stream, flush);
        produced = output.size() - stream.avail_out;
        if (code == Z_STREAM_ERROR)
            return zlib_failure("deflate", code, stream);
        const bool complete = last ? code == Z_STREAM_END : (stream.avail_in == 0 && stream.avail_out > 0);
        if (complete)
            break;
    }
    output_size = produced;
    return {};
}

} // namespace

int ParallelDeflate::resolve_thread_count(int threads)
{
    return worker_thread_count(threads);
}

ParallelDeflate::ParallelDeflate(InputReader reader, int threads, CancelCheck cancelled, Transform transform)
    : reader_(std::move(reader))
    , cancelled_(std::move(cancelled))
    , transform_(std::move(transform))
{
    const int count = resolve_thread_count(threads);
    window_.reserve(static_cast<std::size_t>(count) * CHUNKS_PER_THREAD);
    for (int i = 0; i < count * CHUNKS_PER_THREAD; ++i)
        window_.push_back(std::make_unique<Chunk>());
    workers_.reserve(static_cast<std::size_t>(count));
    try {
        for (int i = 0; i < count; ++i)
            workers_.push_back(start_worker_thread([this] { work(); }));
        if (transform_)
            transformer_ = start_worker_thread([this] { transform_in_order(); });
    } catch (...) {
        // A joinable thread must not be destroyed; stop those already running.
        stop_threads();
        throw;
    }
}

ParallelDeflate::~ParallelDeflate()
{
    stop_threads();
}

void ParallelDeflate::stop_threads()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    chunk_done_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    if (transformer_.joinable())
        transformer_.join();
}

void ParallelDeflate::fail(const QString& message)
{
    failed_ = true;
    error_ = message;
}

std::int64_t ParallelDeflate::read(unsigned char* data, std::size_t size)
{
    if (failed_)
        return -1;
    if (is_cancelled()) {
        fail(QStringLiteral("cancelled"));
        return -1;
    }
    std::size_t copied = 0;
    while (copied < size && !finished_) {
        if (!delivering_ready_) {
            if (!fill_window())
                return -1;
            Chunk& next = slot(delivering_);
            if (!wait_for_chunk(next))
                return -1;
            if (!next.error.isEmpty()) {
                fail(next.error);
                return -1;
            }
            crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, next.crc, static_cast<z_off_t>(next.data_size)));
            delivered_.crc = static_cast<std::uint32_t>(
                crc32_combine(delivered_.crc, next.output_crc, static_cast<z_off_t>(next.output_size)));
            delivered_.chunk_sizes.push_back(next.output_size);
            input_size_ += next.data_size;
            output_size_ += next.output_size;
            delivered_in_chunk_ = 0;
            delivering_ready_ = true;
        }
        Chunk& current = slot(delivering_);
        const std::size_t n = std::min(size - copied, current.output_size - delivered_in_chunk_);
        std::memcpy(data + copied, current.output.data() + delivered_in_chunk_, n);
        copied += n;
        delivered_in_chunk_ += n;
        if (delivered_in_chunk_ == current.output_size) {
            delivering_ready_ = false;
            finished_ = current.last;
            ++delivering_;
        }
    }
    return static_cast<std::int64_t>(copied);
}

// Reads chunks into every free slot of the window and hands them to the
// pool. A slot is free once its chunk has been delivered completely.
bool ParallelDeflate::fill_window()
{
    while (!input_ended_ && submitted_ < delivering_ + window_.size()) {
        Chunk& chunk = slot(submitted_);
        if (!read_chunk(chunk, submitted_))
            return false;
        {
            std::lock_guard lock(mutex_);
            chunk.compressed = false;
            chunk.ready = false;
            ++submitted_;
        }
        work_ready_.notify_one();
    }
    return true;
}

bool ParallelDeflate::read_chunk(Chunk& chunk, std::uint64_t index)
{
    if (chunk.input.empty())
        chunk.input.resize(DICTIONARY_SIZE + CHUNK_SIZE);
    chunk.dictionary_size = 0;
    if (index > 0) {
        // Every chunk but the last is full, so the one before holds at
        // least a whole dictionary; its slot is not reused before this one.
        const Chunk& previous = slot(index - 1);
        chunk.dictionary_size = std::min(DICTIONARY_SIZE, previous.data_size);
        std::memcpy(chunk.input.data(),
                    previous.input.data() + previous.dictionary_size + previous.data_size - chunk.dictionary_size,
                    chunk.dictionary_size);
    }
    unsigned char* target = chunk.input.data() + chunk.dictionary_size;
    std::size_t filled = 0;
    while (filled < CHUNK_SIZE) {
        QString read_error;
        const std::int64_t n = reader_(target + filled, CHUNK_SIZE - filled, &read_error);
        if (n < 0) {
            fail(read_error.isEmpty() ? QStringLiteral("read failed") : read_error);
            return false;
        }
        if (n == 0) {
            input_ended_ = true;
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    chunk.data_size = filled;
    // A chunk that is exactly full may still be the last one; the chunk
    // after it is then empty and carries only the final block.
    chunk.last = input_ended_;
    chunk.output_size = 0;
    chunk.error.clear();
    return true;
}

bool ParallelDeflate::wait_for_chunk(Chunk& chunk)
{
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (chunk_done_.wait_for(lock, CANCEL_POLL_INTERVAL, [&chunk] { return chunk.ready; }))
                return true;
        }
        if (is_cancelled()) {
            fail(QStringLiteral("cancelled"));
            return false;
        }
    }
}

void ParallelDeflate::work()
{
    z_stream stream{};
    const int init = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, RAW_WINDOW_BITS, MEMORY_LEVEL,
                                  Z_DEFAULT_STRATEGY);
    for (;;) {
        std::uint64_t index = 0;
        {
            std::unique_lock lock(mutex_);
            work_ready_.wait(lock, [this] { return stopping_ || taken_ < submitted_; });
            if (stopping_)
                break;
            index = taken_++;
        }
        Chunk& chunk = slot(index);
        QString error;
        if (init != Z_OK) {
            error = zlib_failure("deflateInit2", init, stream);
        } else {
            const unsigned char* data = chunk.input.data() + chunk.dictionary_size;
            chunk.crc = static_cast<std::uint32_t>(::crc32(0L, data, static_cast<uInt>(chunk.data_size)));
            error = deflate_chunk(stream, chunk.input.data(), chunk.dictionary_size, chunk.data_size, chunk.last,
                                  chunk.output, chunk.output_size);
            if (error.isEmpty())
                chunk.output_crc = static_cast<std::uint32_t>(
                    ::crc32(0L, chunk.output.data(), static_cast<uInt>(chunk.output_size)));
        }
        {
            std::lock_guard lock(mutex_);
            chunk.error = error;
            chunk.compressed = true;
            chunk.ready = !transform_;
        }
        // Wakes the caller, and the transform's thread when there is one.
        chunk_done_.notify_all();
    }
    if (init == Z_OK)
        deflateEnd(&stream);
}

// Takes the compressed chunks in stream order and transforms each before
// the caller may hand it out. A chunk's slot is not reused before the
// caller has delivered it, and it cannot do so before it is ready.
void ParallelDeflate::transform_in_order()
{
    for (std::uint64_t index = 0;; ++index) {
        Chunk& chunk = slot(index);
        {
            std::unique_lock lock(mutex_);
            chunk_done_.wait(lock, [&] { return stopping_ || (index < submitted_ && chunk.compressed); });
            if (stopping_)
                return;
        }
        QString error = chunk.error;
        if (error.isEmpty() && !transform_(chunk.output.data(), chunk.output_size, &error) && error.isEmpty())
            error = QStringLiteral("transform failed");
        // Once the chunk is ready its slot may be refilled at any moment.
        const bool end = chunk.last || !error.isEmpty();
        {
            std::lock_guard lock(mutex_);
            chunk.error = error;
            chunk.ready = true;
        }
        chunk_done_.notify_all();
        if (end)
            return;
    }
}
