#pragma once
// One piece of an entry's data compressed on its own by libdeflate, ending so that pieces
// joined in order form one raw Deflate stream: a piece that is not the last ends with an empty
// stored block (a sync marker, which leaves the stream on a byte boundary); the last ends with
// an empty final block.
#include <libdeflate.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The output room a piece of `size` bytes may need.
size_t vkt_deflate_piece_bound(struct libdeflate_compressor* compressor, size_t size);

// Compresses `size` bytes into `out`; returns the compressed size, or 0 when `room` is too
// small.
size_t vkt_deflate_piece(struct libdeflate_compressor* compressor, const void* in, size_t size, void* out,
                         size_t room, int last);

// The output room a piece of `size` bytes needs when it is stored.
size_t vkt_store_piece_bound(size_t size);

// Writes `size` bytes as stored blocks (5 bytes of header per 65,535 bytes), ending the same
// way as a compressed piece; returns the written size, or 0 when `room` is too small.
size_t vkt_store_piece(const void* in, size_t size, void* out, size_t room, int last);

#ifdef __cplusplus
}
#endif
