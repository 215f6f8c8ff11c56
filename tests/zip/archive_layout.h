#pragma once
// Reads an archive's records as the writer laid them out, byte by byte and without the
// program's ZIP code: the end records (ZIP64 ones too), every central record with its ZIP64
// extra field resolved, and every local header with its data descriptor, walked from the
// first byte to the last so that a gap or a descriptor of the wrong width shows.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vkt::test {

struct CentralRecord {
  std::string name;
  std::uint16_t made_by = 0, version = 0;
  std::uint32_t crc = 0;
  std::array<std::uint32_t, 3> fields{};  // uncompressed, compressed, local offset, as written
  std::string extra;
  std::uint64_t uncompressed = 0, compressed = 0, offset = 0;  // ZIP64 values resolved
};
// The central record at `at` (its size in `size`), or nullopt when the bytes are none.
std::optional<CentralRecord> read_central_record(const std::string& bytes, size_t at, size_t* size = nullptr);

struct LocalRecord {
  std::uint16_t version = 0;
  std::array<std::uint32_t, 3> fields{};  // CRC, compressed, uncompressed, as written
  std::string extra;
  size_t descriptor_size = 0;  // 16, or 24 after a local ZIP64 extra field
};

struct EndRecords {
  std::uint16_t count16 = 0;
  std::uint32_t size32 = 0, offset32 = 0;
  bool zip64 = false;  // the ZIP64 end record and locator precede the classic one
  std::uint64_t count = 0, size = 0, offset = 0;  // resolved
  std::uint64_t zip64_record_offset = 0;         // as the locator says
};
// The end records at the end of `bytes`, or nullopt when they are not there.
std::optional<EndRecords> read_end_records(const std::string& bytes);

struct Layout {
  std::string problem;  // empty when the bytes read as a whole archive
  EndRecords end;
  std::vector<CentralRecord> central;
  std::vector<LocalRecord> local;
};
Layout read_layout(const std::string& bytes);

}  // namespace vkt::test
