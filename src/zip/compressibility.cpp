#include "zip/compressibility.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace vkt::zip {
namespace {

constexpr size_t part_size = 64 * 1024;
// Below this the sample says too little, and a small piece costs little to compress anyway.
constexpr size_t min_tested_size = 4 * 1024;
// Images that still shrink by some percent (drawings, screenshots) stay above 7.9 bits per byte
// too: this only picks the pieces worth the trial below.
constexpr double min_entropy = 7.9;
// The trial's output against its input, from which the piece is taken as incompressible.
constexpr double min_trial_ratio = 0.99;
constexpr int trial_level = 1;
// Level 1 runs at about 100 MB/s on random bytes, so a trial of a whole 64 KiB part cost more
// than the entropy of the whole piece: 16 KiB still shows repeats a few kilobytes apart.
constexpr size_t trial_size = 16 * 1024;

}  // namespace

double byte_entropy(const unsigned char* data, size_t size) {
  if (size == 0) return 0;
  std::array<std::uint32_t, 256> counts{};
  for (size_t i = 0; i < size; ++i) ++counts[data[i]];
  const double n = static_cast<double>(size);
  double bits = 0;
  int seen = 0;
  for (const std::uint32_t count : counts) {
    if (count == 0) continue;
    ++seen;
    const double p = count / n;
    bits -= p * std::log2(p);
  }
  return bits + (seen - 1) / (2 * n * std::numbers::ln2);
}

void CompressibilityTest::Free::operator()(libdeflate_compressor* compressor) const {
  libdeflate_free_compressor(compressor);
}

CompressibilityTest::CompressibilityTest() : trial_(libdeflate_alloc_compressor(trial_level)) {
  if (trial_) trial_output_ = std::make_unique_for_overwrite<unsigned char[]>(trial_size);
}

bool CompressibilityTest::incompressible(const unsigned char* data, size_t size) {
  if (!trial_ || size < min_tested_size) return false;
  for (size_t at = 0; at < size; at += part_size) {
    const size_t part = std::min(part_size, size - at);
    // A short tail says little on its own; the parts before it have spoken for the piece.
    if (part < min_tested_size && at > 0) break;
    if (byte_entropy(data + at, part) < min_entropy) return false;
  }
  // Repeats among random-looking bytes (a copied block of compressed data) would still shrink.
  const size_t first = std::min(trial_size, size);
  const auto room = static_cast<size_t>(first * min_trial_ratio);
  // libdeflate gives up, returning 0, when the output does not fit in the room.
  return libdeflate_deflate_compress(trial_.get(), data, first, trial_output_.get(), room) == 0;
}

}  // namespace vkt::zip
