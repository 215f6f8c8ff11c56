/*
 * Settles whether a package is masked and which extra words are masked with it. The build's
 * default level gives way to the machine policy from the registry, and that to the command line,
 * except that a policy of standard cannot be turned off. The deciding source is kept with the
 * level, and the words of policy and command line are merged.
 */
#include "collector/privacy_policy.h"

#include <algorithm>
#include <array>

#include "platform/registry.h"
#include "platform/utf.h"

namespace vkt {
namespace {

constexpr std::wstring_view policy_key = L"SOFTWARE\\Policies\\VKTTools";

std::string_view trimmed(std::string_view word) {
  constexpr std::string_view space = " \t\r\n";
  const size_t first = word.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return word.substr(first, word.find_last_not_of(space) - first + 1);
}

// `seen` holds the lower-case forms across calls, so the first spelling wins: "Acme" followed by "
// ACME " leaves only "Acme".
void add_words(std::span<const std::string> words, std::vector<std::string>& into, std::vector<std::string>& seen) {
  for (const auto& word : words) {
    const std::string_view kept = trimmed(word);
    if (kept.empty()) continue;
    std::string folded = platform::to_lower(kept);
    if (std::ranges::find(seen, folded) != seen.end()) continue;
    seen.push_back(std::move(folded));
    into.emplace_back(kept);
  }
}

}  // namespace

std::string_view level_name(PrivacyLevel level) {
  // Indexed by the enumerator's value, so the order here must match the enum's.
  constexpr std::array<std::string_view, 2> names = {"standard", "off"};
  return names[static_cast<size_t>(level)];
}

std::string_view source_name(PrivacySource source) {
  constexpr std::array<std::string_view, 3> names = {"build", "policy", "command line"};
  return names[static_cast<size_t>(source)];
}

std::optional<PrivacyLevel> parse_privacy_level(std::string_view text) {
  for (const PrivacyLevel level : {PrivacyLevel::standard, PrivacyLevel::off})
    if (text == level_name(level)) return level;
  return std::nullopt;
}

PrivacyPolicy read_privacy_policy() {
  PrivacyPolicy policy;
  const auto key = platform::RegistryKey::open(HKEY_LOCAL_MACHINE, policy_key);
  // A key that cannot be opened counts as no policy, not as an error.
  if (!key) return policy;
  if (const auto masking = key->read_dword(L"PrivacyMasking"))
    policy.level = *masking != 0 ? PrivacyLevel::standard : PrivacyLevel::off;
  if (auto words = key->read_multi_string(L"MaskWords")) policy.mask_words = std::move(*words);
  return policy;
}

Result<PrivacyChoice> choose_privacy(PrivacyLevel build_default, const PrivacyPolicy& policy,
                                     std::optional<PrivacyLevel> asked, std::span<const std::string> asked_words) {
  PrivacyChoice choice{build_default, PrivacySource::build, {}};
  if (policy.level) choice = {*policy.level, PrivacySource::policy, {}};
  // A policy of off can still be raised to standard; asking for the level already set also makes
  // the command line the source.
  if (asked) {
    if (policy.level == PrivacyLevel::standard && *asked == PrivacyLevel::off)
      return fail(
          "privacy masking cannot be turned off: this machine's policy (HKLM\\SOFTWARE\\Policies\\VKTTools, "
          "PrivacyMasking) requires it");
    choice.level = *asked;
    choice.source = PrivacySource::command_line;
  }
  std::vector<std::string> seen;
  // Policy words go first, so their spelling is kept over a duplicate from the command line.
  add_words(policy.mask_words, choice.words, seen);
  add_words(asked_words, choice.words, seen);
  return choice;
}

PrivacyLevel build_privacy_default() {
#ifdef VKT_PRIVACY_DEFAULT
  // The match is exact, so a misspelt or capitalised build setting falls back to masking.
  return parse_privacy_level(VKT_PRIVACY_DEFAULT).value_or(PrivacyLevel::standard);
#else
  return PrivacyLevel::standard;
#endif
}

}  // namespace vkt
