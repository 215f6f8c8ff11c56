#pragma once
// How much of a package is masked, and who decided: the build's default, the machine's policy
// (set by its administrators, for example through Group Policy), or the command line. A policy
// that asks for masking is a floor that the command line cannot lower.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace vkt {

enum class PrivacyLevel { standard, off };
enum class PrivacySource { build, policy, command_line };

std::string_view level_name(PrivacyLevel level);     // "standard", "off"
std::string_view source_name(PrivacySource source);  // "build", "policy", "command line"
// "standard" or "off", as level_name writes them; nothing for any other text.
std::optional<PrivacyLevel> parse_privacy_level(std::string_view text);

struct PrivacyPolicy {
  std::optional<PrivacyLevel> level;
  std::vector<std::string> mask_words;  // UTF-8
};

// HKLM\SOFTWARE\Policies\VKTTools (the machine's own view): PrivacyMasking, a REG_DWORD
// (nonzero: standard, 0: off), and MaskWords, a REG_MULTI_SZ of words to mask as well. A missing
// key or value is no policy; a value of another type is passed over.
PrivacyPolicy read_privacy_policy();

struct PrivacyChoice {
  PrivacyLevel level = PrivacyLevel::standard;
  PrivacySource source = PrivacySource::build;
  std::vector<std::string> words;
};

// The build's default, overridden by the policy, overridden by what the command line asked.
// Asking for "off" under a policy that asks for masking is an error that says so. The words are
// the policy's and then the command line's, trimmed, empty ones left out, each once whatever its
// letter case.
Result<PrivacyChoice> choose_privacy(PrivacyLevel build_default, const PrivacyPolicy& policy,
                                     std::optional<PrivacyLevel> asked, std::span<const std::string> asked_words);

// The build setting VKT_PRIVACY ("standard" or "off"); standard when the build sets none.
PrivacyLevel build_privacy_default();

}  // namespace vkt
