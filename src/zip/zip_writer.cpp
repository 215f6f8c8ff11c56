#include "zip/zip_writer.h"

#include <windows.h>
#include <bcrypt.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/unique_handle.h"
#include "zip/deflate_block.h"
#include "zip/deflate_workers.h"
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

// Blocks are large enough that compressing each without its predecessor's window costs little
// (about 0.3 % of size), and small enough that a big file keeps every thread busy.
constexpr size_t block_size = 1 << 20;
// Work queued ahead of the writing, per compressing thread: bounds the memory, whatever the
// size or number of the files.
constexpr size_t queued_bytes_per_thread = 3 * block_size;
constexpr size_t queued_jobs_per_thread = 16;
// Each thread adds its share of queued blocks and a Deflate state: this keeps memory bounded on
// machines with many processors.
constexpr unsigned max_threads = 8;
// The first block of an entry grows as data comes: small files stay small in memory.
constexpr size_t first_reserve = 64 * 1024;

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

// One item of the archive's output, in call order: an entry's start, or a block of its data.
struct Queued {
  std::string name;  // an entry's start when `job` is empty
  EntryOptions options;
  std::unique_ptr<DeflateJob> job;
};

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
  bool finished = false;

  // The input side: what the caller has started and written so far.
  bool entry_open = false;
  size_t entries_started = 0;
  std::uint64_t uncompressed_in = 0;
  std::unique_ptr<DeflateJob> filling;  // the current entry's block being filled
  // Blocks already used, kept for the next ones (full-size ones for large files, first-size
  // ones for small files): fresh buffers cost a page fault per page, which shows in the
  // system time.
  std::vector<std::unique_ptr<DeflateJob>> spare, small_spare;
  size_t max_spare = 0;

  // Between the two sides: started entries and blocks, oldest first.
  std::deque<Queued> queue;
  size_t queued_bytes = 0, queued_jobs = 0;
  size_t max_queued_bytes = 0, max_queued_jobs = 0;

  // The output side: the archive's bytes as they are written.
  std::vector<unsigned char> buffer;  // bytes not yet written to the file
  std::uint64_t offset = 0;           // bytes of the archive produced so far
  std::vector<CentralRecord> entries;
  std::optional<Error> failure;       // the first failure; nothing more is emitted after it
  bool write_failed = false;
  std::optional<ZipCrypto> crypto;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0, uncompressed = 0;
  std::array<unsigned char, 4096> random_pool{};
  size_t random_used = random_pool.size();

  // The caller's own deflater: all the compression without threads, and help while it waits
  // with them. Declared last, the threads are joined first, while every job they may hold is
  // still alive.
  BlockDeflater own_deflater;
  std::unique_ptr<DeflateWorkers> workers;

  Result<void> failed() const {
    if (failure) return fail(*failure);
    return {};
  }
  void fail_with(Error error) {
    if (!failure) failure = std::move(error);
  }

  Result<void> flush() {
    if (write_failed) return failed();
    size_t done = 0;
    while (done < buffer.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(buffer.size() - done, 1u << 30));
      if (!WriteFile(file.get(), buffer.data() + done, chunk, &written, nullptr)) {
        write_failed = true;
        fail_with(last_os_error());
        return failed();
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

  // The system's random bytes, fetched a few hundred entries' worth at a time: one call per
  // entry costs a system call per file.
  Result<void> random_bytes(unsigned char* into, size_t size) {
    if (random_pool.size() - random_used < size) {
      if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random_pool.data(), static_cast<ULONG>(random_pool.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return fail("the system's random number generator failed");
      random_used = 0;
    }
    std::memcpy(into, random_pool.data() + random_used, size);
    // Used bytes are wiped, so the pool never holds a header's plain bytes after use.
    std::memset(random_pool.data() + random_used, 0, size);
    random_used += size;
    return {};
  }

  Result<void> emit_entry_start(const std::string& name, const EntryOptions& options) {
    if (offset > max_32) return fail("ZIP archive is larger than 4 GiB (ZIP64 is off)");
    const std::uint16_t flags = flag_encrypted | flag_data_descriptor | (is_ascii(name) ? 0 : flag_utf8_name);
    entries.push_back({name, flags, options.modified, 0, 0, 0, offset, options.unix_mode << 16});
    crc = 0;
    compressed = 0;
    uncompressed = 0;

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
    VKT_TRY(emit(header));

    // Encryption header: 11 random bytes and a check byte, which with a data descriptor is the
    // high byte of the modification time.
    unsigned char encryption_header[encryption_header_size];
    VKT_TRY(random_bytes(encryption_header, sizeof encryption_header));
    encryption_header[encryption_header_size - 1] = static_cast<unsigned char>(options.modified.time >> 8);
    crypto.emplace(password);
    crypto->encrypt(encryption_header, sizeof encryption_header);
    return emit(encryption_header, sizeof encryption_header);
  }

  Result<void> emit_block(DeflateJob& job) {
    if (job.failed) return fail("deflate failed");
    CentralRecord& record = entries.back();
    crc = static_cast<std::uint32_t>(crc32_combine(crc, job.crc, static_cast<z_off_t>(job.input.size())));
    uncompressed += job.input.size();
    compressed += job.output.size();
    // The record always holds what has been written, in case the archive is closed early.
    record.crc = crc;
    record.uncompressed = uncompressed;
    record.compressed = compressed + encryption_header_size;
    if (record.compressed > max_32) return fail("ZIP entry is larger than 4 GiB (ZIP64 is off)");
    crypto->encrypt(job.output.data(), job.output.size());
    VKT_TRY(emit(job.output.data(), job.output.size()));
    if (!job.last) return {};
    std::vector<unsigned char> descriptor;
    put32(descriptor, 0x08074b50);
    put32(descriptor, crc);
    put32(descriptor, static_cast<std::uint32_t>(record.compressed));
    put32(descriptor, static_cast<std::uint32_t>(record.uncompressed));
    return emit(descriptor);
  }

  std::unique_ptr<DeflateJob> take(std::vector<std::unique_ptr<DeflateJob>>& from) {
    auto job = std::move(from.back());
    from.pop_back();
    return job;
  }

  std::unique_ptr<DeflateJob> first_block() {
    if (!small_spare.empty()) return take(small_spare);
    auto job = std::make_unique<DeflateJob>();
    job->input.reserve(first_reserve);
    return job;
  }

  // The next block of the same entry, a full-size one.
  std::unique_ptr<DeflateJob> next_block() {
    if (!spare.empty()) return take(spare);
    auto job = std::make_unique<DeflateJob>();
    job->input.reserve(block_size);
    return job;
  }

  void recycle(std::unique_ptr<DeflateJob> job) {
    const size_t capacity = job->input.capacity();
    auto& pool = capacity >= block_size ? spare : small_spare;
    if ((&pool == &small_spare && capacity != first_reserve) || pool.size() >= max_spare) return;
    job->input.clear();
    job->output.clear();
    job->last = job->failed = false;
    job->done.store(false, std::memory_order_relaxed);
    pool.push_back(std::move(job));
  }

  // Room for more data in the entry's current block, after handing the block over when it is
  // full. A block that outgrows its first buffer moves into a full-size one when one is spare.
  Result<size_t> make_room() {
    if (filling->input.size() == block_size) {
      auto full = std::exchange(filling, next_block());
      VKT_TRY(submit(std::move(full), false));
    }
    if (filling->input.size() == filling->input.capacity()) {
      if (!spare.empty()) {
        auto bigger = take(spare);
        bigger->input.append(filling->input.data(), filling->input.size());
        recycle(std::exchange(filling, std::move(bigger)));
      } else {
        filling->input.reserve(std::min(block_size, std::max(first_reserve, 2 * filling->input.capacity())));
      }
    }
    return std::min(filling->input.capacity(), block_size) - filling->input.size();
  }

  void emit_front() {
    Queued& front = queue.front();
    if (!failure) {
      auto emitted = front.job ? emit_block(*front.job) : emit_entry_start(front.name, front.options);
      if (!emitted) fail_with(emitted.error());
    }
    if (front.job) {
      queued_bytes -= front.job->input.capacity();
      --queued_jobs;
      recycle(std::move(front.job));
    }
    queue.pop_front();
  }

  bool over_budget() const { return queued_bytes > max_queued_bytes || queued_jobs > max_queued_jobs; }

  // Writes what is ready, in order. Waits for the oldest block while too much is queued, or for
  // everything with `all`.
  Result<void> pump(bool all) {
    while (!queue.empty()) {
      DeflateJob* job = queue.front().job.get();
      if (job && !job->done.load(std::memory_order_acquire)) {
        if (!all && !over_budget()) break;
        workers->wait(*job, own_deflater);
      }
      emit_front();
    }
    return failed();
  }

  Result<void> submit(std::unique_ptr<DeflateJob> job, bool last) {
    job->last = last;
    if (workers) {
      workers->submit(*job);
    } else {
      own_deflater.compress(*job);
      job->done.store(true, std::memory_order_relaxed);
    }
    queued_bytes += job->input.capacity();
    ++queued_jobs;
    queue.push_back({{}, {}, std::move(job)});
    return pump(false);
  }

  Result<void> end_input_entry() {
    if (!entry_open) return {};
    entry_open = false;
    return submit(std::move(filling), true);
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
    VKT_TRY(emit(bytes));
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
    VKT_TRY(emit(end));
    return flush();
  }

  // The central directory lists every entry whose start was written, even after a failure;
  // only a failed file write leaves the file without one.
  Result<void> finish() {
    if (finished) return {};
    finished = true;
    (void)end_input_entry();
    (void)pump(true);
    auto written = write_central_directory();
    file.reset();
    VKT_TRY(failed());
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

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path, std::string password, unsigned threads) {
  auto state = std::make_unique<State>();
  // Nobody else may open the archive while it is written.
  VKT_TRY_ASSIGN(state->file, platform::create_output_handle(path, 0));
  state->password = std::move(password);
  state->buffer.reserve(output_buffer_size + 64 * 1024);
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min(threads, max_threads);
  if (threads > 1) {
    state->workers = std::make_unique<DeflateWorkers>(threads);
    if (state->workers->size() == 0) state->workers.reset();
  }
  const size_t compressing = state->workers ? state->workers->size() : 1;
  state->max_queued_bytes = compressing * queued_bytes_per_thread;
  state->max_queued_jobs = compressing * queued_jobs_per_thread;
  state->max_spare = state->max_queued_bytes / block_size + compressing + 2;
  return ZipWriter(std::move(state));
}

Result<void> ZipWriter::start_entry(std::string_view name, const EntryOptions& options) {
  State& s = *state_;
  if (s.finished) return fail("the ZIP archive is already finished");
  VKT_TRY(s.end_input_entry());
  if (s.entries_started >= 0xFFFF) return fail("too many ZIP entries (ZIP64 is off)");
  if (name.size() > 0xFFFF) return fail("ZIP entry name is too long");
  ++s.entries_started;
  s.queue.push_back({std::string(name), options, nullptr});
  s.entry_open = true;
  s.uncompressed_in = 0;
  s.filling = s.first_block();
  return s.pump(false);
}

Result<void> ZipWriter::write(std::string_view bytes) {
  State& s = *state_;
  if (!s.entry_open) return fail("no ZIP entry has been started");
  VKT_TRY(s.failed());
  if (s.uncompressed_in + bytes.size() > max_32) return fail("ZIP entry is larger than 4 GiB (ZIP64 is off)");
  s.uncompressed_in += bytes.size();
  while (!bytes.empty()) {
    VKT_TRY_ASSIGN(const size_t room, s.make_room());
    const size_t take = std::min(bytes.size(), room);
    s.filling->input.append(reinterpret_cast<const unsigned char*>(bytes.data()), take);
    bytes.remove_prefix(take);
  }
  return {};
}

Result<void> ZipWriter::write_from(const Reader& read) {
  State& s = *state_;
  if (!s.entry_open) return fail("no ZIP entry has been started");
  VKT_TRY(s.failed());
  for (;;) {
    VKT_TRY_ASSIGN(const size_t room, s.make_room());
    ByteBuffer& in = s.filling->input;
    const size_t before = in.size();
    in.resize(before + room);
    const auto got = read(in.data() + before, room);
    const size_t count = got ? std::min(*got, room) : 0;
    in.resize(before + count);
    VKT_TRY(got);
    if (count == 0) return {};
    if (s.uncompressed_in + count > max_32) {
      in.resize(before);
      return fail("ZIP entry is larger than 4 GiB (ZIP64 is off)");
    }
    s.uncompressed_in += count;
  }
}

Result<void> ZipWriter::finish() { return state_->finish(); }

}  // namespace vkt::zip
