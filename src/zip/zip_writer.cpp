// How an archive is made. The caller's bytes go into the open entry's current block
// (block_pipeline.h); a full block is compressed and encrypted on a worker thread while the
// caller reads on, and the pipeline hands entry starts and finished blocks back in call order.
// Each entry's keys and encrypted header (entry_cipher.h) are made when it starts; the header
// follows the entry's local header (zip_records.h), its blocks are appended, and its last block
// is followed by its data descriptor.
// The bytes go to the file through archive_file.h. finish() adds the central directory, from the
// record kept for every entry, and its end records, and has the system put the file on disk.
#include "zip/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "zip/archive_file.h"
#include "zip/block_pipeline.h"
#include "zip/entry_cipher.h"
#include "zip/zip_records.h"

namespace vkt::zip {
namespace {

// An entry without ZIP64 sizes must stay below this, the classic fields' "see ZIP64" value.
constexpr std::uint64_t max_32 = std::numeric_limits<std::uint32_t>::max();
// Each thread adds its share of queued blocks and a Deflate state: this keeps memory bounded on
// machines with many processors.
constexpr unsigned max_threads = 8;

Error too_large_without_hint() {
  return Error{"ZIP entry reached 4 GiB without a size hint that announced it"};
}

}  // namespace

struct ZipWriter::State {
  State(ArchiveFile file, std::string_view password, unsigned threads)
      : out(std::move(file)), cipher(password), pipeline(threads) {}

  ArchiveFile out;
  EntryCipher cipher;
  bool finished = false;
  // The entry the caller writes: its size so far, and whether it may reach 4 GiB.
  std::uint64_t uncompressed_in = 0;
  bool zip64_sizes_in = false;

  // The output side: the records of the entries written so far, and the running totals of the
  // last one.
  std::vector<EntryRecord> entries;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0, uncompressed = 0;
  std::optional<Error> failure;  // the first failure; nothing more is emitted after it
  Bytes scratch;                 // the record being built

  // Last: its threads are joined first, while everything above is still alive.
  BlockPipeline pipeline;

  Result<void> failed() const {
    if (failure) return fail(*failure);
    return {};
  }
  void fail_with(Error error) {
    if (!failure) failure = std::move(error);
  }

  Result<void> emit_entry_start(const BlockPipeline::Item& start) {
    entries.push_back(make_entry_record(start.name, start.options, out.offset()));
    crc = 0;
    compressed = 0;
    uncompressed = 0;
    scratch.clear();
    append_local_header(scratch, entries.back());
    VKT_TRY(out.append(scratch));
    return out.append(start.header.data(), start.header.size());
  }

  Result<void> emit_block(DeflateJob& job) {
    if (job.failed) return fail("deflate failed");
    EntryRecord& record = entries.back();
    crc = static_cast<std::uint32_t>(crc32_combine(crc, job.crc, static_cast<z_off_t>(job.input.size())));
    uncompressed += job.input.size();
    compressed += job.output.size();
    // The record always holds what has been written, in case the archive is closed early.
    record.crc = crc;
    record.uncompressed = uncompressed;
    record.compressed = compressed + EntryCipher::header_size;
    if (!sizes_fit(record)) return fail(too_large_without_hint());
    VKT_TRY(out.append(job.output.data(), job.output.size()));
    if (!job.last) return {};
    scratch.clear();
    append_data_descriptor(scratch, record);
    return out.append(scratch);
  }

  // Writes what is ready, in order. Waits for the oldest block while too much is queued, or for
  // everything with `all`.
  Result<void> pump(bool all) {
    while (BlockPipeline::Item* item = pipeline.front(all)) {
      if (!failure) {
        auto emitted = item->job ? emit_block(*item->job) : emit_entry_start(*item);
        if (!emitted) fail_with(emitted.error());
      }
      pipeline.pop_front();
    }
    return failed();
  }

  // Counts the caller's bytes for the open entry, refusing what a classic entry cannot hold:
  // refused at once, the archive stays whole.
  Result<void> take_in(std::uint64_t count) {
    if (!zip64_sizes_in && uncompressed_in + count >= max_32) return fail(too_large_without_hint());
    uncompressed_in += count;
    return {};
  }

  Result<size_t> make_room() {
    const size_t room = pipeline.make_room();
    VKT_TRY(pump(false));
    return room;
  }

  Result<void> end_entry() {
    if (!pipeline.entry_open()) return {};
    pipeline.end_entry();
    return pump(false);
  }

  // The records' places in the central directory's order: by rank, within a rank as written.
  // The places are sorted, not the records: tens of thousands of them stay where they are.
  std::vector<std::size_t> directory_order() const {
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
      return std::tie(entries[a].directory_rank, a) < std::tie(entries[b].directory_rank, b);
    });
    return order;
  }

  // In pieces: the directory of tens of thousands of entries is megabytes.
  Result<void> write_central_directory() {
    constexpr std::size_t piece = 256 * 1024;
    const std::uint64_t start = out.offset();
    scratch.clear();
    for (const std::size_t i : directory_order()) {
      append_central_directory(scratch, std::span(&entries[i], 1));
      if (scratch.size() < piece) continue;
      VKT_TRY(out.append(scratch));
      scratch.clear();
    }
    VKT_TRY(out.append(scratch));
    scratch.clear();
    append_end_records(scratch, entries.size(), out.offset() - start, start);
    return out.append(scratch);
  }

  // The central directory lists every entry whose start was written, even after a failure;
  // only a failed file write leaves the file without one. The file is closed in any case.
  // `sync` waits for the disk: a caller may then rename the file as complete, which
  // `before_close` may do through the file's handle.
  Result<WrittenArchive> finish(bool sync, const BeforeClose& before_close = {}) {
    if (finished) return fail("the ZIP archive is already finished");
    finished = true;
    (void)end_entry();
    (void)pump(true);
    auto written = write_central_directory();
    if (written) written = sync ? out.sync() : out.flush();
    if (written && !failure && before_close) written = before_close(out);
    out.close();
    VKT_TRY(failed());
    VKT_TRY(written);
    return WrittenArchive{out.file_size(), out.digest(), entries.size(), out.path()};
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;

ZipWriter::~ZipWriter() {
  if (!state_ || state_->finished) return;
  if (auto closed = state_->finish(false); !closed)
    fprintf(stderr, "Failed to finish the ZIP archive: %s\n", closed.error().text.c_str());
}

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path, std::string password, unsigned threads,
                                    std::span<const seal::Recipient> seal_to, Lifetime lifetime) {
  VKT_TRY_ASSIGN(auto file, ArchiveFile::create(path, seal_to, lifetime));
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min(threads, max_threads);
  return ZipWriter(std::make_unique<State>(std::move(file), password, threads));
}

Result<void> ZipWriter::start_entry(std::string_view name, const EntryOptions& options) {
  State& s = *state_;
  if (s.finished) return fail("the ZIP archive is already finished");
  VKT_TRY(s.end_entry());
  if (name.size() > 0xFFFF) return fail("ZIP entry name is too long");
  // With a data descriptor the check byte is the high byte of the modification time.
  VKT_TRY_ASSIGN(const auto cipher, s.cipher.start_entry(static_cast<unsigned char>(options.modified.time >> 8)));
  s.pipeline.start_entry(std::string(name), options, cipher);
  s.uncompressed_in = 0;
  s.zip64_sizes_in = zip64_sizes_for(options);
  return s.pump(false);
}

Result<void> ZipWriter::write(std::string_view bytes) {
  State& s = *state_;
  if (!s.pipeline.entry_open()) return fail("no ZIP entry has been started");
  VKT_TRY(s.failed());
  VKT_TRY(s.take_in(bytes.size()));
  while (!bytes.empty()) {
    VKT_TRY_ASSIGN(const size_t room, s.make_room());
    const size_t take = std::min(bytes.size(), room);
    s.pipeline.block().append(reinterpret_cast<const unsigned char*>(bytes.data()), take);
    bytes.remove_prefix(take);
  }
  return {};
}

Result<void> ZipWriter::write_from(const Reader& read) {
  State& s = *state_;
  if (!s.pipeline.entry_open()) return fail("no ZIP entry has been started");
  VKT_TRY(s.failed());
  for (;;) {
    VKT_TRY_ASSIGN(const size_t room, s.make_room());
    ByteBuffer& in = s.pipeline.block();
    const size_t before = in.size();
    in.resize(before + room);
    const auto got = read(in.data() + before, room);
    const size_t count = got ? std::min(*got, room) : 0;
    in.resize(before + count);
    VKT_TRY(got);
    if (count == 0) return {};
    if (auto taken = s.take_in(count); !taken) {
      in.resize(before);
      return taken;
    }
  }
}

void ZipWriter::expect_entries(std::size_t count) { state_->entries.reserve(count); }

Result<void> ZipWriter::leave_out_entry() {
  State& s = *state_;
  if (!s.pipeline.entry_open()) return fail("no ZIP entry has been started");
  VKT_TRY(s.end_entry());
  // Once everything queued is written, the last record is this entry's.
  VKT_TRY(s.pump(true));
  s.entries.pop_back();
  return {};
}

Result<std::vector<WrittenEntry>> ZipWriter::written_entries() {
  State& s = *state_;
  if (s.finished) return fail("the ZIP archive is already finished");
  VKT_TRY(s.end_entry());
  VKT_TRY(s.pump(true));
  std::vector<WrittenEntry> listed;
  listed.reserve(s.entries.size());
  for (const std::size_t i : s.directory_order()) {
    const EntryRecord& entry = s.entries[i];
    listed.push_back({entry.name, entry.uncompressed, entry.crc});
  }
  return listed;
}

Result<WrittenArchive> ZipWriter::finish(const BeforeClose& before_close) { return state_->finish(true, before_close); }

}  // namespace vkt::zip
