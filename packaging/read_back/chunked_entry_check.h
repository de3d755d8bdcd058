#pragma once

// An entry that the program deflated itself, read back chunk by chunk on
// several threads. The writer cut the document into chunks of
// ParallelDeflate::CHUNK_SIZE and ended each on a block boundary; here each
// chunk's stored bytes are inflated on their own, primed with the 32 KiB of
// the staged copy before it, and must give exactly that chunk of the staged
// copy. Every chunk but the last must end on a block boundary, byte-aligned
// and not final, and the last must end the stream: once every chunk matched,
// inflating the whole stream in one go gives the same bytes, so this is the
// serial check done in parallel. The stream is also held to the CRC-32 the
// writer took of it, the inflated bytes to the headers' CRC-32 and to the
// digest of the source document. For the encrypted kind each chunk is
// decrypted on its own, after the password verifier was checked, and the
// authentication code, one chain over all of the ciphertext, is fed in
// order from the chunks as they were read (chunk_authentication.h): every
// byte of the package is read once.

#include "packaging/common/failure.h"
#include "packaging/read_back/entry_data_check.h"
#include "packaging/read_back/expected_entry.h"
#include "packaging/read_back/package_layout.h"

#include <atomic>
#include <optional>

// Whether the entry can be checked by chunks: the writer kept a record of
// its chunks.
bool checkable_by_chunks(const ExpectedEntry& expected);

// `stored` places the entry's data in the package; `password` is the
// encrypted kind's, null for the plain kind; `threads` read and inflate
// chunks at once. Nothing when the entry matches or when `stop` was raised
// from outside; a mismatch raises `stop` itself. `compared` grows by each
// block of the staged file found equal, for the check's progress.
std::optional<Failure> check_entry_chunks(const QString& package_path, const StoredEntry& stored,
                                          const ExpectedEntry& expected, const Secret* password, int threads,
                                          std::atomic<bool>& stop, std::atomic<std::uint64_t>& compared);
