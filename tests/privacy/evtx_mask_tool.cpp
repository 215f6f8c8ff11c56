// Rewrites a whole .evtx file with a fixed replacement, for evtx_readback_test.py, which reads
// the result with independent EVTX readers:
//   evtx_mask_tool INPUT OUTPUT
// The file header and any bytes after the last whole chunk are kept; blocks that are not chunks
// (never used, all zeros) too. In each string letters become 'x' or 'X' and digits '0', other
// ASCII stays, any other UTF-16 unit becomes 'x'; binary values are masked as if they were UTF-16
// strings; each SID's sub-authorities become 100, 101, ...
// The last line says what was rewritten and how long it took.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "privacy/evtx_rewrite.h"

namespace {

using namespace vkt::privacy;

char16_t masked(char16_t unit) {
  if (unit >= 'a' && unit <= 'z') return 'x';
  if (unit >= 'A' && unit <= 'Z') return 'X';
  if (unit >= '0' && unit <= '9') return '0';
  return unit < 0x80 ? unit : u'x';
}

void mask_text(std::span<unsigned char> utf16le) {
  for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) {
    const char16_t unit = masked(static_cast<char16_t>(utf16le[i] | utf16le[i + 1] << 8));
    utf16le[i] = static_cast<unsigned char>(unit & 0xff);
    utf16le[i + 1] = static_cast<unsigned char>(unit >> 8);
  }
}

// "S-R-A-s1-...-sn" with every sub-authority replaced: the same shape.
std::string mask_sid(std::string_view sid) {
  std::size_t dash = sid.find('-', 2);
  dash = dash == std::string_view::npos ? dash : sid.find('-', dash + 1);
  if (dash == std::string_view::npos) return std::string(sid);
  std::string masked_sid(sid.substr(0, dash));
  int next = 100;
  for (std::size_t at = dash; at != std::string_view::npos; at = sid.find('-', at + 1))
    masked_sid.append("-").append(std::to_string(next++));
  return masked_sid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: evtx_mask_tool INPUT OUTPUT\n");
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  if (!input) {
    std::fprintf(stderr, "%s: cannot open\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> file((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  if (!evtx::is_evtx(file) || file.size() < evtx::file_header_size) {
    std::fprintf(stderr, "%s: not an EVTX file\n", argv[1]);
    return 1;
  }

  const evtx::Rewriters rewriters{mask_text, mask_sid, mask_text};
  evtx::ChunkRewrite total;
  std::size_t chunks = 0;
  const auto started = std::chrono::steady_clock::now();
  for (std::size_t at = evtx::file_header_size; file.size() - at >= evtx::chunk_size; at += evtx::chunk_size) {
    const std::span<unsigned char, evtx::chunk_size> chunk(file.data() + at, evtx::chunk_size);
    if (!evtx::is_chunk(chunk)) continue;
    const auto rewrite = evtx::rewrite_chunk(chunk, rewriters);
    if (!rewrite) {
      std::fprintf(stderr, "%s: chunk at 0x%zx: %s\n", argv[1], at, rewrite.error().text.c_str());
      return 1;
    }
    evtx::clear_unused_space(chunk);
    ++chunks;
    total.records += rewrite->records;
    total.strings += rewrite->strings;
    total.binaries += rewrite->binaries;
    total.sids += rewrite->sids;
    total.sids_refused += rewrite->sids_refused;
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;

  std::ofstream output(argv[2], std::ios::binary);
  output.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!output.flush()) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  std::printf("%zu chunks, %zu records, %zu strings, %zu binary values, %zu SIDs (%zu refused)"
              " in %.2f ms (%.2f ms per MB)\n",
              chunks, total.records, total.strings, total.binaries, total.sids, total.sids_refused, took.count(),
              took.count() / (static_cast<double>(file.size()) / (1024.0 * 1024.0)));
  return 0;
}
