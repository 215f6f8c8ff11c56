#pragma once
// Reads entries back: the local header (checked against the directory), the encryption header checked against the password,
// the data decrypted and inflated (zlib) in pieces and handed to a sink, and the CRC-32 and
// size of what came out compared with the central directory's. A damaged entry is an outcome
// that says what is wrong, not an error: errors are only failed reads of the file and what
// the sink returns.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "zip/inflater.h"
#include "zip/input_file.h"
#include "zip/zip_directory.h"

namespace vkt::zip {

enum class EntryStatus {
  ok,
  password_rejected,  // the encryption header's check byte does not match
  crc_mismatch,       // the data reads back whole, to another CRC-32 than the recorded one
  damaged,            // anything else: the local header, the stream, the size
  unsupported,        // a compression method other than Stored and Deflate, or strong encryption
};

struct EntryCheck {
  EntryStatus status = EntryStatus::ok;
  std::string detail;  // what is wrong, for every status but ok; the method's name when unsupported
};

// Takes each piece of an entry's data in order.
using DataSink = std::function<Result<void>(std::span<const unsigned char>)>;

class EntryReader {
 public:
  // Reads from `file` with `password` for encrypted entries; both must outlive the reader.
  static Result<EntryReader> create(InputFile& file, std::string_view password);

  Result<EntryCheck> read(const DirectoryEntry& entry, const DataSink& sink);

 private:
  EntryReader(InputFile& file, std::string_view password, Inflater inflater);

  InputFile* file_;
  std::string_view password_;
  Inflater inflater_;
  std::vector<unsigned char> in_, out_;  // kept from entry to entry
};

}  // namespace vkt::zip
