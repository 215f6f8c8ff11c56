#include "collector/entry_masking.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "privacy/evtx_rewrite.h"
#include "zip/deflate_block.h"

namespace vkt {

struct UnmaskedCount {
  std::string name;
  std::atomic<std::uint64_t> values = 0;
};

struct EntryMasking::State {
  explicit State(privacy::Masker masker) : masker(std::move(masker)) {}
  privacy::Masker masker;
  std::atomic<std::size_t> masked = 0, scanned = 0;
  std::mutex lock;
  std::vector<std::shared_ptr<const UnmaskedCount>> binaries;  // guarded by `lock`
};

namespace {

enum class Content { utf8, utf16le, event_log, binary };

constexpr std::size_t sniffed = 64 * 1024;

// What an entry holds, from its first bytes. Text has no NUL byte, or (UTF-16LE) one in nearly
// every other byte; a binary file of more than a few bytes nearly always has one somewhere.
Content content_of(std::span<const unsigned char> start) {
  const std::string_view bytes(reinterpret_cast<const char*>(start.data()), std::min(start.size(), sniffed));
  if (privacy::evtx::is_evtx(start)) return Content::event_log;
  if (bytes.starts_with("\xFF\xFE")) return Content::utf16le;
  if (bytes.starts_with("\xEF\xBB\xBF")) return Content::utf8;
  std::size_t even_nul = 0, odd_nul = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\0') ++(i % 2 == 0 ? even_nul : odd_nul);
  }
  if (even_nul + odd_nul == 0) return Content::utf8;
  // ASCII-range UTF-16LE: a NUL as the high byte of most characters, never as a low byte.
  if (even_nul == 0 && odd_nul * 4 >= bytes.size()) return Content::utf16le;
  return Content::binary;
}

std::string_view as_text(const zip::ByteBuffer& block) {
  return {reinterpret_cast<const char*>(block.data()), block.size()};
}

void replace_content(zip::ByteBuffer& block, std::string_view bytes) {
  block.resize(bytes.size());
  if (!bytes.empty()) std::memcpy(block.data(), bytes.data(), bytes.size());
}

// An event log's chunks, which the block holds whole (see cut()): each rewritten in place.
void rewrite_event_log(const privacy::Masker& masker, zip::ByteBuffer& block) {
  std::span<unsigned char> rest(block.data(), block.size());
  if (privacy::evtx::is_evtx(rest)) rest = rest.subspan(std::min(rest.size(), privacy::evtx::file_header_size));
  privacy::MaskStream text = masker.stream(privacy::Encoding::utf16le, privacy::Length::same);
  privacy::MaskStream sids = masker.stream(privacy::Encoding::utf8);
  std::string masked;
  // UTF-16LE text masked in place, its size kept; an odd last byte stays.
  const auto mask_in_place = [&](std::span<unsigned char> bytes) {
    masked.clear();
    text.mask_whole({reinterpret_cast<const char*>(bytes.data()), bytes.size() & ~std::size_t{1}}, masked);
    if (masked.size() == (bytes.size() & ~std::size_t{1})) std::memcpy(bytes.data(), masked.data(), masked.size());
  };
  const privacy::evtx::Rewriters rewriters{
      .text = mask_in_place,
      .sid =
          [&](std::string_view sid) {
            std::string replaced;
            sids.mask_whole(sid, replaced);
            return replaced;
          },
      // Providers keep text there too, such as computer names.
      .binary = mask_in_place};
  while (rest.size() >= privacy::evtx::chunk_size) {
    auto chunk = rest.first<privacy::evtx::chunk_size>();
    if (privacy::evtx::is_chunk(chunk)) {
      if (privacy::evtx::rewrite_chunk(chunk, rewriters)) {
        privacy::evtx::clear_unused_space(chunk);
      } else {
        // A chunk the reader does not know: its text is masked in place at either alignment,
        // so that nothing personal leaves in it all the same, though its checksums may be off.
        mask_in_place(chunk);
        mask_in_place(chunk.subspan(1));
      }
    }
    rest = rest.subspan(privacy::evtx::chunk_size);
  }
}

class MaskingFilter final : public zip::BlockFilter {
 public:
  MaskingFilter(std::shared_ptr<EntryMasking::State> state, std::string name)
      : state_(std::move(state)), name_(std::move(name)) {}

  void begin(std::span<const unsigned char> start) override {
    content_ = content_of(start);
    if (content_ != Content::binary) {
      ++state_->masked;
      return;
    }
    ++state_->scanned;
    auto count = std::make_shared<UnmaskedCount>();
    count->name = std::move(name_);
    unmasked_ = count;
    std::scoped_lock hold(state_->lock);
    state_->binaries.push_back(std::move(count));
  }

  std::size_t cut(std::span<const unsigned char> block) const override {
    const std::string_view bytes(reinterpret_cast<const char*>(block.data()), block.size());
    switch (content_) {
      case Content::utf8:
        return privacy::piece_cut(bytes, privacy::Encoding::utf8);
      case Content::utf16le:
        return privacy::piece_cut(bytes, privacy::Encoding::utf16le);
      case Content::event_log: {
        // Whole chunks, behind the file's header in its first block.
        const std::size_t header = privacy::evtx::is_evtx(block) ? privacy::evtx::file_header_size : 0;
        if (block.size() <= header) return 0;
        return header + (block.size() - header) / privacy::evtx::chunk_size * privacy::evtx::chunk_size;
      }
      case Content::binary:
        return 0;
    }
    return 0;
  }

  void rewrite(zip::ByteBuffer& block) const override {
    const privacy::Masker& masker = state_->masker;
    switch (content_) {
      case Content::utf8:
      case Content::utf16le: {
        std::string masked;
        masker.stream(content_ == Content::utf8 ? privacy::Encoding::utf8 : privacy::Encoding::utf16le)
            .mask_whole(as_text(block), masked);
        return replace_content(block, masked);
      }
      case Content::event_log:
        return rewrite_event_log(masker, block);
      case Content::binary:
        unmasked_->values += masker.count_values(as_text(block));
        return;
    }
  }

 private:
  std::shared_ptr<EntryMasking::State> state_;
  std::string name_;
  // Set by begin(), before any block is handed to another thread.
  Content content_ = Content::utf8;
  std::shared_ptr<UnmaskedCount> unmasked_;
};

}  // namespace

EntryMasking::EntryMasking(privacy::Masker masker) : state_(std::make_shared<State>(std::move(masker))) {}

std::string EntryMasking::name(std::string_view entry_name) const {
  std::string masked;
  state_->masker.stream(privacy::Encoding::utf8).mask_whole(entry_name, masked);
  return masked;
}

std::shared_ptr<zip::BlockFilter> EntryMasking::filter(std::string masked_name) const {
  return std::make_shared<MaskingFilter>(state_, std::move(masked_name));
}

std::vector<privacy::MapEntry> EntryMasking::map() const { return state_->masker.map(); }

MaskingTally EntryMasking::tally() const {
  MaskingTally tally{.counts = state_->masker.counts(), .masked = state_->masked, .scanned = state_->scanned, .unmasked = {}};
  std::scoped_lock hold(state_->lock);
  for (const auto& binary : state_->binaries) {
    if (const auto values = binary->values.load(); values > 0) tally.unmasked.push_back({binary->name, values});
  }
  return tally;
}

}  // namespace vkt
