#include "zip/inflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace vkt::zip {

struct Inflater::State {
  z_stream stream{};
  ~State() { inflateEnd(&stream); }
};

Inflater::Inflater(std::unique_ptr<State> state) : state_(std::move(state)) {}
Inflater::Inflater(Inflater&&) noexcept = default;
Inflater& Inflater::operator=(Inflater&&) noexcept = default;
Inflater::~Inflater() = default;

Result<Inflater> Inflater::create() {
  auto state = std::make_unique<State>();
  // Negative window bits: raw Deflate, no zlib header or trailer.
  if (inflateInit2(&state->stream, -MAX_WBITS) != Z_OK) {
    // inflateEnd is harmless on a stream whose initialisation failed.
    return fail("zlib's inflate could not be started");
  }
  return Inflater(std::move(state));
}

void Inflater::reset() { inflateReset(&state_->stream); }

Result<Inflater::Step> Inflater::inflate(std::span<const unsigned char> in, std::span<unsigned char> out) {
  z_stream& s = state_->stream;
  // zlib counts in unsigned int: at most that much per call.
  const auto in_size = static_cast<uInt>(std::min<size_t>(in.size(), UINT_MAX));
  const auto out_size = static_cast<uInt>(std::min<size_t>(out.size(), UINT_MAX));
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = in_size;
  s.next_out = out.data();
  s.avail_out = out_size;
  const int status = ::inflate(&s, Z_NO_FLUSH);
  const Step step{in_size - s.avail_in, out_size - s.avail_out, status == Z_STREAM_END};
  if (status == Z_OK || status == Z_STREAM_END) return step;
  // No progress possible: more input was needed or there was no room, neither of which the
  // caller lets happen while data remains.
  if (status == Z_BUF_ERROR) return step;
  return fail(s.msg ? std::string("invalid compressed data (") + s.msg + ")" : std::string("invalid compressed data"));
}

}  // namespace vkt::zip
