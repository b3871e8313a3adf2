// FNV-1a 32 folds over a walk of byte runs that the caller repeats (the
// rollback state blob, once a tick). Each run is cut into chunks; a chunk
// whose bytes equal those of the same chunk in the previous walk folds in
// O(1) once its fold is known for the incoming value's low byte.
//
// Why that holds: h XOR byte = h + d, where d depends only on the low byte of
// h, and the low byte of the next value depends only on the low byte of h and
// the byte. So over n bytes the fold is h * prime^n + C[h & 0xFF], with C a
// table of 256 values that depends on the bytes alone. Two such tables
// compose into the table of both stretches in 256 steps without the bytes,
// so a stretch of chunks that stays the same folds with one look-up.
#pragma once
#include <cstddef>
#include <cstdint>

// Folds n bytes into h one at a time (the plain definition, unrolled).
uint32_t fnv1a32_fold(uint32_t h, const uint8_t* p, size_t n);
// Folds n zero bytes into h: each only multiplies by the prime.
uint32_t fnv1a32_fold_zeros(uint32_t h, size_t n);

struct FnvMemo;
FnvMemo* fnv_memo_new();
void fnv_memo_free(FnvMemo* memo);
// Starts a walk: chunks are matched to the previous walk's by their order.
void fnv_memo_begin(FnvMemo* memo);
// Folds n bytes into *a and, when b is not null, into *b as well. A null
// memo folds plainly.
void fnv_memo_fold(FnvMemo* memo, const uint8_t* p, size_t n, uint32_t* a, uint32_t* b);
// Counters since creation: chunks folded from a table, tables filled whole,
// and look-ups of a composed stretch.
struct FnvMemoStats {
    uint64_t chunks, hits, tables, stretches;
};
FnvMemoStats fnv_memo_stats(const FnvMemo* memo);
