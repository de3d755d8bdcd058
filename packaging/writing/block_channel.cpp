#include "packaging/writing/block_channel.h"

#include <chrono>

namespace {

// The stop flag is raised without the channel's lock: waits look at it
// this often.
constexpr auto STOP_POLL_INTERVAL = std::chrono::milliseconds(5);

} // namespace

BlockChannel::BlockChannel(std::size_t block_size, std::size_t blocks_in_flight, const std::atomic<bool>& stop)
    : block_size_(block_size)
    , blocks_in_flight_(blocks_in_flight)
    , stop_(stop)
{
}

bool BlockChannel::wait(std::unique_lock<std::mutex>& lock, const auto& ready)
{
    while (!ready()) {
        if (stop_.load())
            return false;
        changed_.wait_for(lock, STOP_POLL_INTERVAL);
    }
    return !stop_.load();
}

bool BlockChannel::acquire(Block& block)
{
    std::unique_lock lock(mutex_);
    if (!wait(lock, [this] { return !spare_.empty() || allocated_ < blocks_in_flight_; }))
        return false;
    if (!spare_.empty()) {
        block = std::move(spare_.back());
        spare_.pop_back();
        return true;
    }
    ++allocated_;
    lock.unlock();
    block.bytes.resize(block_size_);
    block.size = 0;
    return true;
}

void BlockChannel::push(Block&& block)
{
    const std::lock_guard lock(mutex_);
    filled_.push_back(std::move(block));
    changed_.notify_all();
}

void BlockChannel::close()
{
    const std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

bool BlockChannel::take(Block& block)
{
    std::unique_lock lock(mutex_);
    if (!wait(lock, [this] { return !filled_.empty() || closed_; }) || filled_.empty())
        return false;
    block = std::move(filled_.front());
    filled_.pop_front();
    return true;
}

void BlockChannel::give_back(Block&& block)
{
    const std::lock_guard lock(mutex_);
    spare_.push_back(std::move(block));
    changed_.notify_all();
}
