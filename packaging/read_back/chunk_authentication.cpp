#include "packaging/read_back/chunk_authentication.h"

ChunkAuthentication::ChunkAuthentication(std::size_t buffers, std::atomic<bool>& stop)
    : stop_(stop)
    , buffers_(buffers)
{
    for (Buffer& buffer : buffers_)
        free_.push_back(&buffer);
}

bool ChunkAuthentication::start(const winzip_aes::EntryKeys& keys, QString* error)
{
    return authenticator_.start(keys, error);
}

ChunkAuthentication::Buffer* ChunkAuthentication::take()
{
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return !free_.empty() || stop_.load(); });
    if (stop_.load())
        return nullptr;
    Buffer* const buffer = free_.back();
    free_.pop_back();
    return buffer;
}

bool ChunkAuthentication::hand_over(std::size_t index, Buffer* buffer, std::size_t size, QString* error)
{
    std::unique_lock lock(mutex_);
    waiting_.emplace(index, Waiting{buffer, size});
    if (feeding_)
        return true; // the worker feeding now takes it in its turn
    feeding_ = true;
    bool ok = true;
    while (ok) {
        if (stop_.load()) {
            for (const auto& [number, chunk] : waiting_)
                free_.push_back(chunk.buffer);
            waiting_.clear();
            break;
        }
        const auto next = waiting_.find(fed_);
        if (next == waiting_.end())
            break;
        const Waiting chunk = next->second;
        waiting_.erase(next);
        // The chain runs outside the lock: the other workers hand over and
        // take buffers meanwhile.
        lock.unlock();
        ok = authenticator_.update(chunk.buffer->data(), chunk.size, error);
        lock.lock();
        ++fed_;
        free_.push_back(chunk.buffer);
        freed_.notify_one();
    }
    feeding_ = false;
    freed_.notify_all();
    return ok;
}

void ChunkAuthentication::give_back(Buffer* buffer)
{
    const std::lock_guard lock(mutex_);
    free_.push_back(buffer);
    freed_.notify_all();
}

void ChunkAuthentication::wake()
{
    const std::lock_guard lock(mutex_);
    freed_.notify_all();
}

bool ChunkAuthentication::finish(winzip_aes::Code& code, QString* error)
{
    return authenticator_.finish(code, error);
}
