// Built together with libdeflate's compressor, whose block writer this build compiles without
// the final-block bit (cmake/libdeflate.cmake): the end of each piece is written here.
// Its own code keeps its own warning settings; ours below is built with -Wall -Wextra.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "deflate_compress_open.c"
#pragma GCC diagnostic pop

#include "deflate_piece.h"

// Up to 7 bits waiting in the bit buffer, an end marker of at most 10 bits, padding to a byte
// boundary and the 4 length bytes of an empty stored block.
enum { piece_end_room = 8 };

size_t vkt_deflate_piece_bound(struct libdeflate_compressor* compressor, size_t size) {
  return libdeflate_deflate_compress_bound(compressor, size) + piece_end_room;
}

static void put_bits(struct deflate_output_bitstream* os, unsigned bits, unsigned count) {
  os->bitbuf |= (bitbuf_t)bits << os->bitcount;
  os->bitcount += count;
  while (os->bitcount >= 8) {
    *os->next++ = (u8)os->bitbuf;
    os->bitbuf >>= 8;
    os->bitcount -= 8;
  }
}

static void align_to_byte(struct deflate_output_bitstream* os) {
  if (os->bitcount) *os->next++ = (u8)os->bitbuf;
  os->bitbuf = 0;
  os->bitcount = 0;
}

// A stored block that is not final: header bits, then LEN and NLEN on a byte boundary.
static void put_stored_block(struct deflate_output_bitstream* os, const u8* data, u16 size) {
  put_bits(os, DEFLATE_BLOCKTYPE_UNCOMPRESSED << 1, 3);
  align_to_byte(os);
  put_unaligned_le16(size, os->next);
  put_unaligned_le16((u16)~size, os->next + 2);
  os->next += 4;
  if (size) memcpy(os->next, data, size);
  os->next += size;
}

// Ends a piece: after the last, an empty final block; otherwise a sync marker.
static size_t end_piece(struct deflate_output_bitstream* os, void* out, int last) {
  if (last) {
    put_bits(os, 1 | (DEFLATE_BLOCKTYPE_STATIC_HUFFMAN << 1), 3);  // final static block
    put_bits(os, 0, 7);  // its end-of-block code, all zero bits in the static code
  } else {
    put_stored_block(os, NULL, 0);
  }
  align_to_byte(os);
  return (size_t)(os->next - (u8*)out);
}

size_t vkt_deflate_piece(struct libdeflate_compressor* compressor, const void* in, size_t size, void* out,
                         size_t room, int last) {
  if (room < vkt_deflate_piece_bound(compressor, size)) return 0;
  struct deflate_output_bitstream os;
  os.bitbuf = 0;
  os.bitcount = 0;
  os.next = out;
  // The compressor keeps its own padding at the end, and our end marker fits in ours.
  os.end = os.next + room - piece_end_room - OUTPUT_END_PADDING;
  if (size > compressor->max_passthrough_size) {
    (*compressor->impl)(compressor, in, size, &os);
    if (os.next >= os.end) return 0;
  } else if (size > 0) {
    // Too short to be worth compressing (the compressor expects a few bytes at least).
    put_stored_block(&os, in, (u16)size);
  }
  return end_piece(&os, out, last);
}

enum { max_stored_block = 0xFFFF, stored_block_header = 5 };

size_t vkt_store_piece_bound(size_t size) {
  return size + (size / max_stored_block + 1) * stored_block_header + piece_end_room;
}

size_t vkt_store_piece(const void* in, size_t size, void* out, size_t room, int last) {
  if (room < vkt_store_piece_bound(size)) return 0;
  struct deflate_output_bitstream os;
  os.bitbuf = 0;
  os.bitcount = 0;
  os.next = out;
  os.end = os.next + room;
  const u8* data = in;
  while (size > 0) {
    const u16 block = size > max_stored_block ? max_stored_block : (u16)size;
    put_stored_block(&os, data, block);
    data += block;
    size -= block;
  }
  return end_piece(&os, out, last);
}
