#pragma once
// Reads entries back: the local header, the encryption header checked against the password,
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
  damaged,            // the data does not read back to the recorded CRC and size
  unsupported,        // a compression method other than Stored and Deflate
};

struct EntryCheck {
  EntryStatus status = EntryStatus::ok;
  std::string detail;  // what is wrong, for every status but ok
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
  // Where the entry's data starts, after its local header; nothing when that header is damaged,
  // which `check` then says.
  Result<std::uint64_t> data_offset(const DirectoryEntry& entry, EntryCheck& check);

  InputFile* file_;
  std::string_view password_;
  Inflater inflater_;
  std::vector<unsigned char> in_, out_;  // kept from entry to entry
};

}  // namespace vkt::zip
