/*
 * Checks archive names in the two steps that make them: a base name from the installed software
 * and a time, then a suffix for the device flag, put in before ".zip". The names must also be
 * usable as a single file name, whatever the version text holds.
 */
#include <gtest/gtest.h>

#include "collector/archive.h"

namespace vkt {
namespace {

TEST(ArchiveName, FormsForNoneOneAndBothTargets) {
  struct Case {
    std::vector<InstalledSoftware> installed;
    bool device;
    const char* name;
  };
  // One target gives its name and version; two give only their versions, then the time, the count
  // and "mul". No target gives an empty part and a count of 0, and an empty version leaves a
  // double underscore.
  const Case cases[] = {
      {{}, false, "VKT__1700000000_0_mul_uins.zip"},
      {{{"kelvorne", "2.1.0"}}, false, "VKT_kelvorne_2.1.0_1700000000_uins.zip"},
      {{{"orvyn", "unknown"}}, true, "VKT_orvyn_unknown_1700000000_ins.zip"},
      {{{"kelvorne", "2.1"}, {"orvyn", "5"}}, true, "VKT_2.1_5_1700000000_2_mul_ins.zip"},
      {{{"kelvorne", ""}}, false, "VKT_kelvorne__1700000000_uins.zip"},
      // A version holding ".zip" is changed by the suffix too.
      {{{"kelvorne", "1.zip"}}, false, "VKT_kelvorne_1_uins.zip_1700000000_uins.zip"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(with_device_suffix(base_archive_name(c.installed, 1700000000), c.device), c.name);
}

TEST(ArchiveName, RegistryVersionsCannotLeaveTheSaveLocation) {
  // Separators, colons, wildcards, quotes and the tab each become an underscore; dots, spaces and
  // Chinese characters stay.
  const std::pair<const char*, const char*> cases[] = {
      {"..\\..\\Windows\\x", "VKT_kelvorne_.._.._Windows_x_1_uins.zip"},
      {"../../etc", "VKT_kelvorne_.._.._etc_1_uins.zip"},
      {"C:evil", "VKT_kelvorne_C_evil_1_uins.zip"},
      {"a*b?c\"d<e>f|g\th", "VKT_kelvorne_a_b_c_d_e_f_g_h_1_uins.zip"},
      {"版本 2", "VKT_kelvorne_版本 2_1_uins.zip"},
  };
  for (const auto& [version, name] : cases) {
    const std::string made = with_device_suffix(base_archive_name({{"kelvorne", version}}, 1), false);
    EXPECT_EQ(made, name);
    // Appending a name with a separator or a drive would change the parent folder, so an unchanged
    // parent proves it is one plain component.
    EXPECT_EQ(std::filesystem::path(L"C:\\Desk").append(made).parent_path(), std::filesystem::path(L"C:\\Desk"));
  }
}

}  // namespace
}  // namespace vkt
