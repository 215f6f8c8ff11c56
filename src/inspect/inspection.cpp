/*
 * Reads an archive through and gathers what is wrong with it in one result. A failure to open the
 * file, its seal or its directory, a split archive, or overlapping entries end the inspection
 * early; later problems are noted and the work goes on. Each entry's data streams once through a
 * sink that feeds the kept texts, the log tail and the extraction. The manifest is compared last,
 * because its text is one of those kept while reading. Entries and their extraction paths are
 * matched by index, so both lists must keep the directory's order.
 */
#include "inspect/inspection.h"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "inspect/entry_paths.h"
#include "inspect/extraction.h"
#include "inspect/log_tail.h"
#include "inspect/text_lines.h"
#include "platform/utf8.h"
#include "seal/sealed_reader.h"
#include "zip/data_overlap.h"
#include "zip/entry_reader.h"

namespace vkt::inspect {
namespace {

namespace fs = std::filesystem;

// More than any report of a collection holds; the rest of a larger entry is still checked.
constexpr size_t max_text = 16 << 20;
// The largest manifest.json a collection's writer makes (millions of entries) fits; the parsed
// document has a bound of its own (json_reader.h).
constexpr size_t max_manifest = size_t{256} << 20;

// An entry name as the problems show it.
std::string shown(std::string_view name) {
  // Names are bytes from the archive and need not be valid UTF-8, so they pass through
  // utf8_lossy() before they join a message.
  std::string text = "\"";
  text += platform::utf8_lossy(name);
  return text += '"';
}

// Only these entries have their text kept in the result. The others are read and checked without
// being gathered in memory.
bool is_kept_text(std::string_view name) {
  return name == install_locations_name || name == skipped_files_name || name == system_info_name ||
         name == manifest_name;
}

// "Kelvorne" for "Kelvorne/service.log", the service log of a target.
std::optional<std::string> service_log_target(std::string_view name) {
  constexpr std::string_view suffix = "/service.log";
  if (!name.ends_with(suffix) || name.size() == suffix.size()) return std::nullopt;
  const std::string_view target = name.substr(0, name.size() - suffix.size());
  // The target must be a single component: "a/b/service.log" is not a service log, nor is
  // "/service.log", which the length test above turns away.
  if (target.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(target);
}

// Two files of these names would be one file: the same name, on Windows in any case.
std::string file_key(const fs::path& path) {
  // The generic form separates components with '/' on every system, so equal paths give equal
  // keys.
  const std::string text = utf8_from_path(path.generic_string<char8_t>());
#ifdef _WIN32
  return ascii_lower(text);
#else
  return text;
#endif
}

// The entry paths for extraction, or the names refused, each with its reason.
std::vector<std::string> check_entry_paths(const std::vector<zip::DirectoryEntry>& entries,
                                           std::vector<fs::path>& paths) {
  // The paths line up with the entries only when this list stays empty, because a name that
  // entry_path() refuses adds no path. The caller must not use them otherwise.
  std::vector<std::string> refused;
  std::unordered_set<std::string> files;
  for (const auto& entry : entries) {
    auto path = entry_path(entry.name);
    if (!path) {
      refused.push_back("refused to extract entry " + shown(entry.name) + ": " + path.error().text);
      continue;
    }
    // Only files have to be unique. A folder entry may repeat, since making a folder again loses
    // nothing.
    if (!entry.is_folder() && !files.insert(file_key(*path)).second)
      refused.push_back("refused to extract entry " + shown(entry.name) +
                        ": another entry has the same name, and only one of them could be kept");
    paths.push_back(std::move(*path));
  }
  return refused;
}

// Reads every entry, extracting each one whose data checks out when `extraction` is given.
void read_entries(Inspection& result, zip::InputFile& file, const InspectOptions& options,
                  Extraction* extraction, const std::vector<fs::path>& paths) {
  // Without a reader no entry can be read, so this one problem stands for them all.
  auto reader = zip::EntryReader::create(file, options.password);
  if (!reader) {
    result.problems.push_back(reader.error().text);
    return;
  }
  // These counts tell a wrong password from damage. With 5 encrypted entries, none opened and at
  // least one rejected, the single verdict is a wrong password; if one opens, each entry's own
  // problem is reported.
  size_t encrypted = 0, opened = 0, rejected = 0;
  // Held back until all entries are read, because a wrong password replaces this whole list with
  // one line.
  std::vector<std::string> entry_problems;
  for (size_t i = 0; i < result.entries.size(); ++i) {
    const auto& entry = result.entries[i];
    const bool keep_text = is_kept_text(entry.name);
    const size_t text_limit = entry.name == manifest_name ? max_manifest : max_text;
    const auto target = service_log_target(entry.name);
    // The text, its cut mark and the tail are made anew for each entry, so nothing carries over
    // from the one before.
    std::string text;
    bool text_cut = false;
    LogTail tail;
    bool extracting = false;
    if (extraction && !entry.is_folder()) {
      // An entry whose file cannot be started is still read and checked; it only goes without
      // extraction.
      if (auto started = extraction->start(paths[i]); started)
        extracting = true;
      else
        entry_problems.push_back("could not extract " + shown(entry.name) + ": " + started.error().text);
    }
    // The data passes through here before the entry's verdict is known, so nothing gathered counts
    // until the read has returned ok. A failed write is handed back as the sink's result.
    const auto sink = [&](std::span<const unsigned char> bytes) -> Result<void> {
      const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      if (keep_text) {
        // The text never grows past its limit, so the subtraction cannot wrap. With 6 bytes of
        // room, a piece of 10 sets the mark and adds 6; later pieces add nothing. The mark must be
        // worked out before the append changes the size.
        text_cut = text_cut || data.size() > text_limit - text.size();
        text.append(data.substr(0, text_limit - text.size()));
      }
      // The tail gets all the data, with no regard to text_limit, so the end of a very large log
      // is still seen.
      if (target) tail.add(data);
      if (extracting) return extraction->write(bytes);
      return {};
    };
    const auto check = reader->read(entry, sink);
    if (entry.encrypted()) ++encrypted;
    const bool ok = check && check->status == zip::EntryStatus::ok;
    // This comes before the branches below, as several of them leave the entry without touching
    // the extraction. It removes the temporary file and the folders made for it.
    if (extracting && !ok) extraction->abandon();
    // A read can fail in two ways: with an error in place of a result, handled here, or with a
    // result whose status describes the entry's data, handled in the switch.
    if (!check) {
      entry_problems.push_back("entry " + shown(entry.name) + ": " + check.error().text);
      continue;
    }
    switch (check->status) {
      case zip::EntryStatus::ok:
        if (entry.encrypted()) ++opened;
        // Folder entries were not started above; they are made only now that the entry has been
        // found ok.
        if (entry.is_folder() && extraction)
          if (auto made = extraction->make_folder(paths[i]); !made)
            entry_problems.push_back("could not extract " + shown(entry.name) + ": " + made.error().text);
        // Only here does the file get its final name, after the whole entry has been read and
        // found ok. A failed commit cleans up after itself.
        if (extracting)
          if (auto committed = extraction->commit(); !committed)
            entry_problems.push_back("could not extract " + shown(entry.name) + ": " + committed.error().text);
        // A cut manifest is reported and not stored, since part of a JSON document cannot be
        // parsed; check_manifest() then finds no text and stops. Other kept texts are stored even
        // when cut, with their first 16 MiB.
        if (keep_text && text_cut && entry.name == manifest_name)
          entry_problems.push_back("manifest.json is larger than " + std::to_string(max_manifest >> 20) +
                                   " MiB: it is not read");
        else if (keep_text)
          result.texts[entry.name] = std::move(text);
        if (target) result.service_logs.push_back({entry.name, *target, tail.finish()});
        break;
      case zip::EntryStatus::password_rejected:
        ++rejected;
        entry_problems.push_back("entry " + shown(entry.name) + ": " + check->detail +
                                 " (its encryption header is damaged)");
        break;
      case zip::EntryStatus::crc_mismatch:
        entry_problems.push_back("entry " + shown(entry.name) + ": CRC check failed: " + check->detail);
        break;
      case zip::EntryStatus::damaged:
        entry_problems.push_back("entry " + shown(entry.name) + ": " + check->detail);
        break;
      case zip::EntryStatus::unsupported:
        result.unsupported.push_back("entry " + shown(entry.name) + ": not supported: " + check->detail);
        break;
    }
  }
  // A wrong password opens no entry at all; one that opens some points at damaged entries.
  if (encrypted > 0 && opened == 0 && rejected > 0)
    result.problems.push_back("wrong password: it opens none of the " + std::to_string(encrypted) + " entries");
  else
    result.problems.insert(result.problems.end(), entry_problems.begin(), entry_problems.end());
}

void compare_with_manifest(Inspection& result, const Manifest& manifest, size_t manifest_index) {
  // The keys are views of the names in result.entries and the manifest, so neither list may change
  // while these maps are in use. Adding to result.problems does not disturb them.
  std::unordered_map<std::string_view, size_t> held;  // name: index in the archive
  std::vector<std::string_view> held_order;
  for (size_t i = 0; i < result.entries.size(); ++i) {
    // Only this one index is left out. A further manifest.json is compared like any other entry.
    if (i == manifest_index) continue;
    const std::string_view name = result.entries[i].name;
    if (held.emplace(name, i).second)
      held_order.push_back(name);
    else
      result.problems.push_back("the archive holds " + shown(name) + " more than once");
  }
  std::unordered_map<std::string_view, size_t> listed;
  std::vector<std::string_view> listed_order;
  for (const auto& item : manifest.entries) {
    // Each name is noted even if the archive lacks it, so a repeat is reported as a repeat and its
    // size and CRC-32 are not compared again.
    if (!listed.emplace(item.name, listed_order.size()).second) {
      result.problems.push_back("manifest.json lists " + shown(item.name) + " more than once");
      continue;
    }
    const auto found = held.find(item.name);
    if (found == held.end()) {
      result.problems.push_back("manifest.json lists " + shown(item.name) + ", which the archive lacks");
      continue;
    }
    listed_order.push_back(item.name);
    const auto& entry = result.entries[found->second];
    // The archive's side is what its directory records, not a count of the bytes read.
    if (entry.uncompressed != item.size)
      result.problems.push_back(shown(item.name) + ": manifest.json says " + std::to_string(item.size) +
                                " bytes, the archive holds " + std::to_string(entry.uncompressed));
    if (entry.crc != item.crc32)
      result.problems.push_back(shown(item.name) + ": manifest.json's CRC-32 differs from the archive's");
  }
  // Both orders hold only names found on both sides, so a missing or extra entry does not also
  // count as disorder. An archive with a, x, b against a manifest with a, c, b compares a, b with
  // a, b and agrees; b, a against a, b does not.
  std::vector<std::string_view> common_held;
  for (const auto name : held_order) {
    if (listed.contains(name)) common_held.push_back(name);
    else result.problems.push_back("the archive holds " + shown(name) + ", which manifest.json does not list");
  }
  if (common_held != listed_order) result.problems.push_back("the entries are not in manifest.json's order");
  // If the skipped files' text was not kept, because the entry is absent or could not be read,
  // this comparison is left out.
  if (const auto skipped = result.texts.find(std::string(skipped_files_name)); skipped != result.texts.end())
    if (lines_of(skipped->second) != manifest.issues)
      result.problems.push_back("manifest.json's issues differ from skipped_files.txt");
}

void check_manifest(Inspection& result) {
  const auto is_manifest = [](const zip::DirectoryEntry& e) { return e.name == manifest_name; };
  const auto found = std::ranges::find_if(result.entries, is_manifest);
  // An archive without a manifest is not a problem here: has_manifest stays false and nothing is
  // compared.
  if (found == result.entries.end()) return;
  result.has_manifest = true;
  const auto index = static_cast<size_t>(found - result.entries.begin());
  // The position is judged only when there is a single manifest.json; with several, the repetition
  // is reported instead.
  if (std::ranges::count_if(result.entries, is_manifest) > 1)
    result.problems.push_back("the archive holds manifest.json more than once");
  else if (index + 1 != result.entries.size())
    result.problems.push_back("manifest.json is not the last entry");
  const auto text = result.texts.find(std::string(manifest_name));
  if (text == result.texts.end()) return;  // unreadable: already a problem of its own
  auto manifest = read_manifest(text->second);
  if (!manifest) {
    result.problems.push_back(manifest.error().text);
    return;
  }
  // The privacy part may be absent, read or failed. Only a failure is reported, and the rest of
  // the manifest is still compared.
  if (manifest->privacy && !*manifest->privacy)
    result.problems.push_back("manifest.json: " + manifest->privacy->error().text);
  compare_with_manifest(result, *manifest, index);
  // Moved only after the comparison, which still reads from it.
  result.manifest = std::move(*manifest);
}

// A sealed package is opened and every chunk of its seal checked before the ZIP inside is read:
// damage of the seal is named as such, never as damage of the ZIP it makes unreadable.
// Anything else is read as it is.
Result<zip::InputFile> unsealed(zip::InputFile file, std::span<const seal::Identity> identities, Inspection& result) {
  // A file shorter than this buffer fills only part of it, so the test below looks at just the
  // bytes that were read.
  std::array<unsigned char, seal::sealed_sniff_size> start{};
  VKT_TRY_ASSIGN(const size_t got, file.read_at(0, start));
  if (!seal::looks_sealed(std::span(start).first(got))) return file;
  // The size is taken first because take_reads() is called on the moved file.
  const std::uint64_t size = file.size();
  VKT_TRY_ASSIGN(auto reader, seal::SealedReader::open(std::move(file).take_reads(), size, identities));
  VKT_TRY(reader.verify());
  result.seal = SealFacts{reader.stanzas(), reader.chunks(), reader.size()};
  // Read before the reader moves into the lambda below: arguments are evaluated in no fixed order,
  // so asking for the size there could reach a moved-from reader.
  const std::uint64_t plain_size = reader.size();
  // The returned file owns the reader through the lambda, so the seal stays open as long as the
  // file is read. Offsets are those of the opened content.
  return zip::InputFile(
      [reader = std::move(reader)](std::uint64_t offset, std::span<unsigned char> into) mutable {
        return reader.read_at(offset, into);
      },
      plain_size);
}

}  // namespace

Inspection inspect_archive(const fs::path& archive, const InspectOptions& options) {
  Inspection result;
  result.archive = archive;
  auto file = zip::InputFile::open(archive);
  if (!file) {
    result.problems.push_back("the archive cannot be opened: " + file.error().text);
    return result;
  }
  result.file_size = file->size();
  auto opened = unsealed(std::move(*file), options.identities, result);
  if (!opened) {
    // An unsupported seal is told from a damaged one by how the message begins, so those messages
    // have to keep that prefix.
    if (opened.error().text.starts_with(seal::unsupported_seal))
      result.unsupported.push_back("the archive: " + opened.error().text);
    else
      result.problems.push_back(opened.error().text);
    return result;
  }
  // From here on the file is the ZIP itself, out of its seal if it had one, while file_size keeps
  // the size on disk.
  file = std::move(*opened);
  auto directory = zip::read_directory(*file);
  if (!directory) {
    result.problems.push_back(directory.error().text);
    return result;
  }
  // Worked out before the entries move into the result on the next step, since it needs the
  // directory whole. Its outcome is judged only after the split check, so a split archive is
  // reported as unsupported and not as overlapping.
  auto overlap = zip::find_overlap(*file, *directory);
  result.entries = std::move(directory->entries);
  if (directory->prefix > 0)
    result.remarks.push_back(std::to_string(directory->prefix) +
                             " bytes stand before the archive (a self-extracting program?): read from there on");
  if (directory->trailing > 0)
    result.remarks.push_back(std::to_string(directory->trailing) + " bytes follow the end of the archive");
  if (directory->split) {
    result.unsupported.push_back("the archive: not supported: a split archive (one part of several)");
    return result;
  }
  // Two outcomes stop here: the search itself failed, or it found an overlap and describes it. The
  // entries are already in the result, though none has been read.
  if (!overlap || *overlap) {
    result.problems.push_back(overlap ? **overlap + " (the shape of a zip bomb): no entry was read"
                                      : overlap.error().text);
    return result;
  }

  // Every name is checked before anything is written: a refused archive writes nothing.
  std::optional<Extraction> extraction;
  std::vector<fs::path> paths;
  if (options.extract_to) {
    auto refused = check_entry_paths(result.entries, paths);
    // One refused name is enough to keep the whole archive from being extracted. Its entries are
    // still read and checked below, with no extraction passed on.
    if (!refused.empty()) {
      result.problems.insert(result.problems.end(), refused.begin(), refused.end());
      result.problems.push_back("nothing was extracted");
    } else if (auto begun = Extraction::begin(*options.extract_to); !begun) {
      result.problems.push_back("nothing was extracted: " + begun.error().text);
    } else {
      extraction.emplace(std::move(*begun));
      result.extracted_to = *options.extract_to;
    }
  }

  read_entries(result, *file, options, extraction ? &*extraction : nullptr, paths);
  // Counts committed files only, not folders or entries that failed.
  if (extraction) result.extracted_files = extraction->files_written();
  check_manifest(result);
  return result;
}

}  // namespace vkt::inspect
