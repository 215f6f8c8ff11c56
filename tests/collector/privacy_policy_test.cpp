// The privacy level and the added words: the build's default, the machine's policy read from a
// scratch HKLM, and the command line, with a masking policy as a floor.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "collector/privacy_policy.h"
#include "support/test_support.h"

namespace vkt {
namespace {

constexpr auto standard = PrivacyLevel::standard;
constexpr auto off = PrivacyLevel::off;
constexpr std::wstring_view policy_key = L"SOFTWARE\\Policies\\VKTTools";

// Names are compared exactly: another letter case or a trailing blank gives no level instead of a
// guess.
TEST(PrivacyLevels, ReadBackByTheirNamesAndNothingElse) {
  for (const auto level : {standard, off}) EXPECT_EQ(parse_privacy_level(level_name(level)), level);
  for (const char* other : {"", "Standard", "OFF", "on", "none", "standard "})
    EXPECT_EQ(parse_privacy_level(other), std::nullopt) << other;
  EXPECT_EQ(source_name(PrivacySource::command_line), "command line");
}

TEST(PrivacyChoice, TheCommandLineOverridesThePolicyWhichOverridesTheBuild) {
  const struct {
    PrivacyLevel build;
    // An empty optional means that the policy or the command line says nothing, which differs from
    // saying off.
    std::optional<PrivacyLevel> policy, asked;
    // Where this is empty, choose_privacy must return an error, and the source in that row is not
    // compared.
    std::optional<PrivacyLevel> level;  // none: refused
    PrivacySource source;
  } cases[] = {
      {standard, {}, {}, standard, PrivacySource::build},
      {off, {}, {}, off, PrivacySource::build},
      {off, standard, {}, standard, PrivacySource::policy},
      {standard, off, {}, off, PrivacySource::policy},
      {standard, {}, off, off, PrivacySource::command_line},
      {off, {}, standard, standard, PrivacySource::command_line},
      {off, off, standard, standard, PrivacySource::command_line},
      {standard, off, off, off, PrivacySource::command_line},
      {standard, standard, standard, standard, PrivacySource::command_line},
      // A policy that asks for masking is a floor.
      {standard, standard, off, {}, {}},
      {off, standard, off, {}, {}},
  };
  // The floor works in one direction: policy standard with off asked is refused whatever the build
  // says, while policy off with standard asked is accepted, since that masks more.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "build " << level_name(c.build) << ", policy "
                                    << (c.policy ? level_name(*c.policy) : "none") << ", asked "
                                    << (c.asked ? level_name(*c.asked) : "none"));
    // Both word lists are empty, so the level and its source alone decide the outcome.
    const auto chosen = choose_privacy(c.build, {c.policy, {}}, c.asked, {});
    if (!c.level) {
      ASSERT_FALSE(chosen);
      // The message has to mention the policy, so the user learns why the command line was
      // refused. A refused row has no chosen value, so the checks below are skipped.
      EXPECT_THAT(chosen.error().text, testing::HasSubstr("policy"));
      continue;
    }
    ASSERT_TRUE(chosen) << chosen.error().text;
    EXPECT_EQ(chosen->level, *c.level);
    EXPECT_EQ(chosen->source, c.source);
  }
}

TEST(PrivacyChoice, ThePolicysWordsComeFirstThenTheCommandLinesEachOnceAndNoneEmpty) {
  const PrivacyPolicy policy{standard, {"Contoso", " ", "Project Falcon", "Жук"}};
  // The words are trimmed and then compared without regard to letter case. contoso and PROJECT
  // falcon repeat the policy's words, and жУК repeats Жук, so folding must reach beyond ASCII. The
  // padded Nightjar is kept trimmed and the second one dropped.
  const std::vector<std::string> asked{"contoso", "", "  Nightjar\t", "PROJECT falcon", "жУК", "Nightjar"};
  const auto chosen = choose_privacy(standard, policy, std::nullopt, asked);
  ASSERT_TRUE(chosen) << chosen.error().text;
  // The order is part of the check, and where a word occurs twice the policy's spelling wins.
  EXPECT_THAT(chosen->words, testing::ElementsAre("Contoso", "Project Falcon", "Жук", "Nightjar"));
}

TEST(PrivacyPolicy, IsReadFromTheMachinesPolicyKeyOfTheRightTypesOnly) {
  const struct {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing; policy_key is
    // reachable because it stands at namespace scope.
    void (*fill)();
    std::optional<PrivacyLevel> level;
    std::vector<std::string> words;
  } cases[] = {
      {"no key", [] {}, {}, {}},
      {"an empty key", [] { test::create_key(policy_key); }, {}, {}},
      {"masking on", [] { test::set_dword(policy_key, L"PrivacyMasking", 1); }, standard, {}},
      {"masking on, any nonzero", [] { test::set_dword(policy_key, L"PrivacyMasking", 7); }, standard, {}},
      {"masking off", [] { test::set_dword(policy_key, L"PrivacyMasking", 0); }, off, {}},
      {"words",
       [] {
         test::set_multi_string(policy_key, L"MaskWords", {L"Contoso", L"Проект"});
       },
       {},
       {"Contoso", "Проект"}},
      {"values of other types",
       [] {
         // The text 1 is not the number 1: a string value here leaves the level unset, and a
         // single string does not count as a word list.
         test::set_string(policy_key, L"PrivacyMasking", L"1");
         test::set_string(policy_key, L"MaskWords", L"Contoso");
       },
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row and before fill writes. Otherwise the 0 written by the masking off
    // row could reach the words row, which expects no level.
    const test::ScopedHklmOverride hklm;
    c.fill();
    const auto policy = read_privacy_policy();
    EXPECT_EQ(policy.level, c.level);
    EXPECT_EQ(policy.mask_words, c.words);
  }
}

}  // namespace
}  // namespace vkt
