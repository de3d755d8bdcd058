#pragma once

// The authentication code of an encrypted entry checked by chunks: one
// HMAC-SHA1 chain over all of the ciphertext, in order, fed from the very
// buffers the chunk workers read their chunks into, so that every byte of
// the package is read once. A chunk read ahead of its turn waits in its
// buffer until the chunks before it are fed, by whichever worker hands
// over the chunk that was next; the buffers are few, so the reading never
// runs far ahead of the authentication.

#include "packaging/read_back/winzip_aes_reading.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

class ChunkAuthentication {
public:
    using Buffer = std::vector<unsigned char>;

    // `buffers` at least the number of workers that take them. Once `stop`
    // is raised nothing more is fed and the buffers come back at once.
    ChunkAuthentication(std::size_t buffers, std::atomic<bool>& stop);

    bool start(const winzip_aes::EntryKeys& keys, QString* error);

    // A buffer to read the next chunk into, waiting while every buffer holds
    // a chunk not yet fed; null once `stop` is raised. Take it before the
    // chunk's number: a worker that holds a number then never waits.
    Buffer* take();
    // Chunk `index`'s ciphertext, the first `size` bytes of `buffer`, and
    // every chunk that is next in turn, fed to the chain. False with
    // `error` when the HMAC failed; `stop` must then be raised.
    bool hand_over(std::size_t index, Buffer* buffer, std::size_t size, QString* error);
    // `buffer` back unfed, its chunk failed; the caller raises `stop`.
    void give_back(Buffer* buffer);
    // Wakes the workers waiting in take() after `stop` was raised.
    void wake();

    // The code over every chunk handed over.
    bool finish(winzip_aes::Code& code, QString* error);

private:
    struct Waiting {
        Buffer* buffer;
        std::size_t size;
    };

    winzip_aes::Authenticator authenticator_;
    std::atomic<bool>& stop_;
    std::vector<Buffer> buffers_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Buffer*> free_;              // guarded by mutex_
    std::map<std::size_t, Waiting> waiting_; // chunks read ahead of their turn, by number; guarded by mutex_
    std::size_t fed_ = 0;                    // chunks fed; guarded by mutex_
    bool feeding_ = false;                   // a worker feeds the chain; guarded by mutex_
};
