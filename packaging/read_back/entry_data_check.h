#pragma once

// One entry of a finished package read back and compared with the staged
// file it was written from: the stored bytes read through libzip, for the
// encrypted kind the password verifier checked first and the
// authentication code (HMAC-SHA1 over the ciphertext) last, decrypted,
// inflated with zlib and compared by size, CRC-32 and byte for byte, and
// with the digest of the document the staged file was copied from.
// Streamed in blocks; with `pipelined` reading, decrypting, inflating and
// comparing each run on a thread of their own.

#include "packaging/common/failure.h"
#include "packaging/input/secret.h"
#include "packaging/read_back/expected_entry.h"

#include <QString>

#include <zip.h>

#include <atomic>
#include <optional>

// The threads one entry's check uses when pipelined.
constexpr int ENTRY_CHECK_THREADS = 4;

// What differed, as a `Failure` whose description the entry's name goes in
// front of. `archive` is the calling thread's own handle; `stat` the directory's
// record of the entry, already checked against the staged file's size.
// `expected` names the staged file and, where known, the source's digest;
// `digest_threads` hash the inflated bytes. Nothing when the entry matches
// or when `stop` was raised from outside; a mismatch raises `stop` itself.
// `compared` grows by each block found equal to the staged file.
std::optional<Failure> check_entry_data(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat,
                                        const ExpectedEntry& expected, const Secret* password, std::atomic<bool>& stop,
                                        std::atomic<std::uint64_t>& compared, bool pipelined, int digest_threads);
