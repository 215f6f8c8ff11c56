#pragma once
// Rewriting an entry's data as it is packed, such as masking what must not leave the machine:
// block by block on the compressing threads, so it costs no pass of its own. The writer cuts the
// entry's blocks where the filter says (at a line end, say), so that each block can be rewritten
// without its neighbours; the entry's size and CRC-32 are those of the rewritten bytes.
#include <cstddef>
#include <span>

namespace vkt::zip {

class ByteBuffer;

class BlockFilter {
 public:
  virtual ~BlockFilter() = default;

  // The start of the entry's data (its first block, whole or as far as it is full), on the
  // writing thread, before any of its blocks is cut or rewritten: where a filter may decide what
  // the data is.
  virtual void begin(std::span<const unsigned char> start) = 0;
  // How many bytes of a full block stay in it; the rest begin the next block. 0 keeps them all.
  virtual std::size_t cut(std::span<const unsigned char> block) const = 0;
  // Rewrites a block in place (it may grow or shrink): on any thread, the blocks of one entry
  // perhaps at the same time, in any order.
  virtual void rewrite(ByteBuffer& block) const = 0;
};

}  // namespace vkt::zip
