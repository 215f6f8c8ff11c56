/*
 * Picks a few facts out of a systeminfo report. read_system_info goes through the lines once,
 * compares the text before the first colon with a table of labels and stores the rest through the
 * member pointer found there. The version numbers and the architecture are then derived from the
 * stored strings, so that has to come after the loop. What is not found stays empty.
 */
#include "inspect/system_info_fields.h"

#include <array>
#include <charconv>

#include "inspect/text_lines.h"

namespace vkt::inspect {
namespace {

using Field = std::string SystemInfoFields::*;

struct Label {
  std::string_view text;
  Field field;
};

// systeminfo's labels in English, Simplified Chinese and Russian Windows.
constexpr std::array<Label, 18> labels{{
    {"OS Name", &SystemInfoFields::os_name},
    {"OS Version", &SystemInfoFields::os_version},
    {"System Manufacturer", &SystemInfoFields::manufacturer},
    {"System Model", &SystemInfoFields::model},
    {"System Type", &SystemInfoFields::system_type},
    {"Total Physical Memory", &SystemInfoFields::memory},
    {"OS 名称", &SystemInfoFields::os_name},
    {"OS 版本", &SystemInfoFields::os_version},
    {"系统制造商", &SystemInfoFields::manufacturer},
    {"系统型号", &SystemInfoFields::model},
    {"系统类型", &SystemInfoFields::system_type},
    {"物理内存总量", &SystemInfoFields::memory},
    {"Название ОС", &SystemInfoFields::os_name},
    {"Версия ОС", &SystemInfoFields::os_version},
    {"Изготовитель системы", &SystemInfoFields::manufacturer},
    {"Модель системы", &SystemInfoFields::model},
    {"Тип системы", &SystemInfoFields::system_type},
    {"Полный объем физической памяти", &SystemInfoFields::memory},
}};

// The whole text has to be one number: empty text, "19045a" and a value too large for long long
// all give nothing.
std::optional<long long> number(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "10.0.19045 N/A Build 19045" is cut to its first word and then at its first two dots. With fewer
// than two dots all three stay unset; with a fourth part, as in "10.0.19045.1", the build alone
// stays unset.
void read_version(SystemInfoFields& fields) {
  const std::string_view version = first_word(fields.os_version);
  const size_t first = version.find('.');
  if (first == std::string_view::npos) return;
  const size_t second = version.find('.', first + 1);
  if (second == std::string_view::npos) return;
  fields.major = number(version.substr(0, first));
  fields.minor = number(version.substr(first + 1, second - first - 1));
  fields.build = number(version.substr(second + 1));
}

// Just the start is compared, so "x64-based PC" gives "x64" whatever words follow.
std::string architecture(std::string_view system_type) {
  const std::string type = ascii_lower(system_type);
  if (type.starts_with("x64")) return "x64";
  if (type.starts_with("x86")) return "x86";
  if (type.starts_with("arm64")) return "arm64";
  return {};
}

}  // namespace

SystemInfoFields read_system_info(std::string_view text) {
  SystemInfoFields fields;
  for_each_line(text, [&](std::string_view line) {
    // The first colon ends the label; later ones stay in the value.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view label = trimmed(line.substr(0, colon));
    for (const auto& known : labels) {
      if (label != known.text) continue;
      std::string& value = fields.*known.field;
      // The first occurrence counts: later sections of the report reuse some labels.
      if (value.empty()) value = trimmed(line.substr(colon + 1));
    }
  });
  read_version(fields);
  fields.architecture = architecture(fields.system_type);
  return fields;
}

}  // namespace vkt::inspect
