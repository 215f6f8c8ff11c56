#include "zip/zip_writer.h"

#include <windows.h>
#include <bcrypt.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/unique_handle.h"
#include "platform/utf.h"
#include "zip/zip_crypto.h"

namespace vkt::zip {
namespace {

constexpr std::uint16_t version_needed = 20;                  // 2.0: Deflate and encryption
constexpr std::uint16_t version_made_by = (3 << 8) | 20;     // Unix, so the mode bits count
constexpr std::uint16_t flag_encrypted = 1 << 0;
constexpr std::uint16_t flag_data_descriptor = 1 << 3;
constexpr std::uint16_t flag_utf8_name = 1 << 11;
constexpr std::uint16_t method_deflate = 8;
constexpr size_t encryption_header_size = 12;
constexpr size_t output_buffer_size = 1 << 20;
constexpr std::uint64_t max_32 = std::numeric_limits<std::uint32_t>::max();

void put16(std::vector<unsigned char>& out, std::uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

struct CentralRecord {
  std::string name;
  std::uint16_t flags;
  DosDateTime modified;
  std::uint32_t crc;
  std::uint64_t compressed;
  std::uint64_t uncompressed;
  std::uint64_t local_offset;
  std::uint32_t external_attributes;
};

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

DosDateTime to_dos_time(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(when - day)};
  const int y = static_cast<int>(date.year());
  if (y < 1980 || y > 2107) return {0, (1 << 5) | 1};  // 1980-01-01 00:00:00
  return {static_cast<std::uint16_t>((time.hours().count() << 11) | (time.minutes().count() << 5) |
                                     (time.seconds().count() / 2)),
          static_cast<std::uint16_t>(((y - 1980) << 9) | (static_cast<unsigned>(date.month()) << 5) |
                                     static_cast<unsigned>(date.day()))};
}

struct ZipWriter::State {
  platform::unique_hfile file;
  std::string password;
  std::vector<unsigned char> buffer;  // bytes not yet written to the file
  std::uint64_t offset = 0;           // bytes of the archive produced so far
  std::vector<CentralRecord> entries;
  bool finished = false;
  std::optional<Error> write_failure;

  // The entry being written.
  bool entry_open = false;
  z_stream deflater{};
  bool deflater_ready = false;
  std::optional<ZipCrypto> crypto;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0, uncompressed = 0;
  std::vector<unsigned char> deflated = std::vector<unsigned char>(256 * 1024);

  ~State() {
    if (deflater_ready) deflateEnd(&deflater);
  }

  Result<void> flush() {
    if (write_failure) return std::unexpected(*write_failure);
    size_t done = 0;
    while (done < buffer.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(buffer.size() - done, 1u << 30));
      if (!WriteFile(file.get(), buffer.data() + done, chunk, &written, nullptr)) {
        write_failure = last_os_error();
        return std::unexpected(*write_failure);
      }
      done += written;
    }
    buffer.clear();
    return {};
  }

  Result<void> emit(const unsigned char* data, size_t size) {
    buffer.insert(buffer.end(), data, data + size);
    offset += size;
    if (buffer.size() >= output_buffer_size) return flush();
    return {};
  }
  Result<void> emit(const std::vector<unsigned char>& bytes) { return emit(bytes.data(), bytes.size()); }

  // Encrypts and emits compressed bytes of the current entry.
  Result<void> emit_entry_data(unsigned char* data, size_t size) {
    compressed += size;
    if (compressed + encryption_header_size > max_32) return fail("ZIP entry is larger than 4 GiB (ZIP64 is off)");
    crypto->encrypt(data, size);
    return emit(data, size);
  }

  // Runs the deflater over `input` (or finishes it) and emits what it produces.
  Result<void> deflate_into_entry(const unsigned char* input, size_t size, int flush_mode) {
    deflater.next_in = const_cast<unsigned char*>(input);
    deflater.avail_in = static_cast<uInt>(size);
    for (;;) {
      deflater.next_out = deflated.data();
      deflater.avail_out = static_cast<uInt>(deflated.size());
      const int status = deflate(&deflater, flush_mode);
      if (status == Z_STREAM_ERROR) return fail("deflate failed");
      const size_t produced = deflated.size() - deflater.avail_out;
      if (produced)
        if (auto emitted = emit_entry_data(deflated.data(), produced); !emitted) return emitted;
      if (flush_mode == Z_FINISH ? status == Z_STREAM_END : deflater.avail_in == 0 && deflater.avail_out != 0)
        return {};
    }
  }

  Result<void> end_entry() {
    if (!entry_open) return {};
    entry_open = false;
    auto finished_stream = deflate_into_entry(nullptr, 0, Z_FINISH);
    deflateEnd(&deflater);
    deflater_ready = false;
    CentralRecord& record = entries.back();
    record.crc = crc;
    record.compressed = compressed + encryption_header_size;
    record.uncompressed = uncompressed;
    if (!finished_stream) return finished_stream;
    std::vector<unsigned char> descriptor;
    put32(descriptor, 0x08074b50);
    put32(descriptor, crc);
    put32(descriptor, static_cast<std::uint32_t>(record.compressed));
    put32(descriptor, static_cast<std::uint32_t>(record.uncompressed));
    return emit(descriptor);
  }

  Result<void> write_central_directory() {
    const std::uint64_t start = offset;
    std::vector<unsigned char> bytes;
    for (const auto& e : entries) {
      put32(bytes, 0x02014b50);
      put16(bytes, version_made_by);
      put16(bytes, version_needed);
      put16(bytes, e.flags);
      put16(bytes, method_deflate);
      put16(bytes, e.modified.time);
      put16(bytes, e.modified.date);
      put32(bytes, e.crc);
      put32(bytes, static_cast<std::uint32_t>(e.compressed));
      put32(bytes, static_cast<std::uint32_t>(e.uncompressed));
      put16(bytes, static_cast<std::uint16_t>(e.name.size()));
      put16(bytes, 0);  // extra field
      put16(bytes, 0);  // comment
      put16(bytes, 0);  // disk
      put16(bytes, 0);  // internal attributes
      put32(bytes, e.external_attributes);
      put32(bytes, static_cast<std::uint32_t>(e.local_offset));
      bytes.insert(bytes.end(), e.name.begin(), e.name.end());
    }
    if (auto emitted = emit(bytes); !emitted) return emitted;
    if (offset > max_32) return fail("ZIP archive is larger than 4 GiB (ZIP64 is off)");
    std::vector<unsigned char> end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint16_t>(entries.size()));
    put16(end, static_cast<std::uint16_t>(entries.size()));
    put32(end, static_cast<std::uint32_t>(offset - start));
    put32(end, static_cast<std::uint32_t>(start));
    put16(end, 0);
    if (auto emitted = emit(end); !emitted) return emitted;
    return flush();
  }

  Result<void> finish() {
    if (finished) return {};
    finished = true;
    auto ended = end_entry();
    auto written = write_central_directory();
    file.reset();
    if (!ended) return ended;
    return written;
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;

ZipWriter::~ZipWriter() {
  if (!state_ || state_->finished) return;
  if (auto closed = state_->finish(); !closed)
    fprintf(stderr, "Failed to finish the ZIP archive: %s\n", closed.error().text.c_str());
}

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path, std::string password) {
  auto state = std::make_unique<State>();
  state->file = platform::unique_hfile(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!state->file) return std::unexpected(last_os_error());
  state->password = std::move(password);
  state->buffer.reserve(output_buffer_size + 64 * 1024);
  return ZipWriter(std::move(state));
}

Result<void> ZipWriter::start_entry(std::string_view name, const EntryOptions& options) {
  State& s = *state_;
  if (s.finished) return fail("the ZIP archive is already finished");
  if (auto ended = s.end_entry(); !ended) return ended;
  if (s.entries.size() >= 0xFFFF) return fail("too many ZIP entries (ZIP64 is off)");
  if (s.offset > max_32) return fail("ZIP archive is larger than 4 GiB (ZIP64 is off)");
  if (name.size() > 0xFFFF) return fail("ZIP entry name is too long");

  const std::uint16_t flags =
      flag_encrypted | flag_data_descriptor | (is_ascii(name) ? 0 : flag_utf8_name);
  s.entries.push_back({std::string(name), flags, options.modified, 0, 0, 0, s.offset, options.unix_mode << 16});

  std::vector<unsigned char> header;
  put32(header, 0x04034b50);
  put16(header, version_needed);
  put16(header, flags);
  put16(header, method_deflate);
  put16(header, options.modified.time);
  put16(header, options.modified.date);
  put32(header, 0);  // CRC and sizes follow in the data descriptor
  put32(header, 0);
  put32(header, 0);
  put16(header, static_cast<std::uint16_t>(name.size()));
  put16(header, 0);
  header.insert(header.end(), name.begin(), name.end());
  if (auto emitted = s.emit(header); !emitted) return emitted;

  // Encryption header: 11 random bytes and a check byte, which with a data descriptor is the
  // high byte of the modification time.
  unsigned char encryption_header[encryption_header_size];
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, encryption_header, sizeof encryption_header,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return fail("the system's random number generator failed");
  encryption_header[encryption_header_size - 1] = static_cast<unsigned char>(options.modified.time >> 8);
  s.crypto.emplace(s.password);
  s.crypto->encrypt(encryption_header, sizeof encryption_header);
  if (auto emitted = s.emit(encryption_header, sizeof encryption_header); !emitted) return emitted;

  s.deflater = z_stream{};
  if (deflateInit2(&s.deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return fail("cannot start the deflate stream");
  s.deflater_ready = true;
  s.entry_open = true;
  s.crc = 0;
  s.compressed = 0;
  s.uncompressed = 0;
  return {};
}

Result<void> ZipWriter::write(std::string_view bytes) {
  State& s = *state_;
  if (!s.entry_open) return fail("no ZIP entry has been started");
  s.uncompressed += bytes.size();
  if (s.uncompressed > max_32) return fail("ZIP entry is larger than 4 GiB (ZIP64 is off)");
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // zlib takes at most 4 GiB per call.
  while (!bytes.empty()) {
    const size_t chunk = std::min<size_t>(bytes.size(), 1u << 30);
    s.crc = static_cast<std::uint32_t>(crc32(s.crc, data, static_cast<uInt>(chunk)));
    if (auto deflated = s.deflate_into_entry(data, chunk, Z_NO_FLUSH); !deflated) return deflated;
    data += chunk;
    bytes.remove_prefix(chunk);
  }
  return {};
}

Result<void> ZipWriter::finish() { return state_->finish(); }

}  // namespace vkt::zip
