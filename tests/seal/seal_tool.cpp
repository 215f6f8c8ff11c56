// The seal's two ends as a filter for the interoperability test with the `age` tool:
//   seal_tool seal RECIPIENT...   standard input sealed to standard output
//   seal_tool open IDENTITY_FILE  the plain bytes of the sealed standard input; first every
//                                 chunk is checked, so a damaged file writes nothing
// Errors go to standard error with exit code 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "seal/sealed_reader.h"
#include "seal/sealer.h"

namespace {

using namespace vkt::seal;

int failed(const std::string& text) {
  std::cerr << "seal_tool: " << text << "\n";
  return 1;
}

std::vector<unsigned char> read_stream(std::istream& in) {
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const std::vector<unsigned char>& bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);  // no null pointer for nothing
}

int seal(int count, char** texts) {
  std::vector<Recipient> recipients;
  for (int i = 0; i < count; ++i) {
    auto recipient = parse_recipient(texts[i]);
    if (!recipient) return failed(recipient.error().text);
    recipients.push_back(*recipient);
  }
  std::vector<unsigned char> out;
  auto sealer = Sealer::start(recipients, out);
  if (!sealer) return failed(sealer.error().text);
  std::vector<unsigned char> piece(100000);
  // Pieces of an odd size, so chunks are completed across calls.
  while (std::cin.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size())) || std::cin.gcount() > 0) {
    sealer->add(std::span(piece).first(static_cast<size_t>(std::cin.gcount())), out);
    write(out);
    out.clear();
  }
  sealer->finish(out);
  write(out);
  return 0;
}

int open(const char* identity_file) {
  std::ifstream file(identity_file, std::ios::binary);
  const auto text = read_stream(file);
  auto identities = parse_identity_file(std::string(text.begin(), text.end()));
  if (!identities) return failed(identities.error().text);
  const auto sealed = read_stream(std::cin);
  auto read = [&sealed](std::uint64_t offset, std::span<unsigned char> into) -> vkt::Result<size_t> {
    if (offset >= sealed.size()) return 0;
    const size_t take = std::min<size_t>(into.size(), sealed.size() - offset);
    std::copy_n(sealed.begin() + static_cast<std::ptrdiff_t>(offset), take, into.begin());
    return take;
  };
  auto reader = SealedReader::open(read, sealed.size(), *identities);
  if (!reader) return failed(reader.error().text);
  if (auto verified = reader->verify(); !verified) return failed(verified.error().text);
  std::vector<unsigned char> plain(static_cast<size_t>(reader->size()));
  if (auto got = reader->read_at(0, plain); !got) return failed(got.error().text);
  write(plain);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "seal" && argc > 2) return seal(argc - 2, argv + 2);
  if (command == "open" && argc == 3) return open(argv[2]);
  return failed("usage: seal_tool seal RECIPIENT... | seal_tool open IDENTITY_FILE");
}
