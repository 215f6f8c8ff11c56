#pragma once
// A cheap look at a piece before it is compressed. Bytes that are compressed already (images,
// video, archives, databases of compressed pages) do not shrink, and Deflate's match search
// spends several times as long failing on them as it spends on text; such a piece is better
// stored as it is.
#include <cstddef>
#include <memory>

struct libdeflate_compressor;

namespace vkt::zip {

class CompressibilityTest {
 public:
  CompressibilityTest();

  // True when the piece would not shrink by a useful amount: every 64 KiB part uses the 256
  // byte values almost evenly, and a fast trial of its first 16 KiB at level 1 saves under 1 %.
  // Text fails the first test at once, so it costs text next to nothing.
  bool incompressible(const unsigned char* data, size_t size);

 private:
  struct Free {
    void operator()(libdeflate_compressor* compressor) const;
  };
  std::unique_ptr<libdeflate_compressor, Free> trial_;
  std::unique_ptr<unsigned char[]> trial_output_;
};

// The bytes' order-0 entropy in bits per byte, with the usual correction for a finite sample
// (Miller-Madow): about 8 for random bytes, 4 to 6 for text.
double byte_entropy(const unsigned char* data, size_t size);

}  // namespace vkt::zip
