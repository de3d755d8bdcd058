#pragma once

// Where a stage of the read-back puts what it makes: it fills a block in
// place and hands it on, to the next stage on the same thread or through a
// channel to the next stage's thread.

#include "packaging/writing/block_channel.h"

#include <cstddef>
#include <functional>
#include <vector>

class Output {
public:
    virtual ~Output() = default;
    // A block of the stage's block size to fill; null once stopped.
    virtual unsigned char* block() = 0;
    // Hands on the block's first `size` bytes; false once stopped.
    virtual bool hand_on(std::size_t size) = 0;
};

// The next stage, called on this thread with a buffer of its own.
class DirectOutput final : public Output {
public:
    DirectOutput(std::size_t block_size, std::function<bool(unsigned char* data, std::size_t size)> next)
        : next_(std::move(next))
        , buffer_(block_size)
    {
    }
    unsigned char* block() override { return buffer_.data(); }
    bool hand_on(std::size_t size) override { return next_(buffer_.data(), size); }

private:
    std::function<bool(unsigned char* data, std::size_t size)> next_;
    std::vector<unsigned char> buffer_;
};

// The next stage on a thread of its own, fed through `channel`.
class ChannelOutput final : public Output {
public:
    explicit ChannelOutput(BlockChannel& channel)
        : channel_(channel)
    {
    }
    unsigned char* block() override
    {
        if (!held_ && !channel_.acquire(block_))
            return nullptr;
        held_ = true;
        return block_.bytes.data();
    }
    bool hand_on(std::size_t size) override
    {
        block_.size = size;
        held_ = false;
        channel_.push(std::move(block_));
        return true;
    }

private:
    BlockChannel& channel_;
    BlockChannel::Block block_;
    bool held_ = false;
};
