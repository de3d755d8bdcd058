#pragma once

// Hands blocks of bytes from one thread to the next, in order, with a fixed
// number of blocks in flight so that memory stays bounded however large the
// entry. The producer fills the blocks in place and the consumer gives them
// back, so nothing is copied on the way. Either side gives up as soon as the
// shared stop flag is raised.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

class BlockChannel {
public:
    struct Block {
        std::vector<unsigned char> bytes;
        std::size_t size = 0;
    };

    BlockChannel(std::size_t block_size, std::size_t blocks_in_flight, const std::atomic<bool>& stop);

    // Producer: an empty block of block_size() bytes to fill, taken from
    // those given back or new while fewer are in flight. False once stopped.
    bool acquire(Block& block);
    // Producer: hands on the block with its `size` bytes filled.
    void push(Block&& block);
    // Producer: nothing more comes.
    void close();

    // Consumer: the next block. False at the end or once stopped.
    bool take(Block& block);
    // Consumer: the block taken, done with.
    void give_back(Block&& block);

    std::size_t block_size() const { return block_size_; }

private:
    bool wait(std::unique_lock<std::mutex>& lock, const auto& ready);

    const std::size_t block_size_;
    const std::size_t blocks_in_flight_;
    const std::atomic<bool>& stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> filled_;
    std::vector<Block> spare_;
    std::size_t allocated_ = 0;
    bool closed_ = false;
};
