#pragma once
// zlib's inflate over a raw Deflate stream (RFC 1951, as ZIP stores it), owned: one state for
// an entry's data, fed in pieces.
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "platform/error.h"

namespace vkt::zip {

class Inflater {
 public:
  static Result<Inflater> create();
  Inflater(Inflater&&) noexcept;
  Inflater& operator=(Inflater&&) noexcept;
  ~Inflater();

  struct Step {
    size_t consumed = 0;  // of the input
    size_t produced = 0;  // into the output
    bool ended = false;   // the stream's final block is complete
  };
  // Ready for the next stream, keeping the memory.
  void reset();
  // Inflates from `in` into `out` until one of them is used up or the stream ends; an error
  // says why the data is no valid Deflate stream.
  Result<Step> inflate(std::span<const unsigned char> in, std::span<unsigned char> out);

 private:
  struct State;
  explicit Inflater(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vkt::zip
