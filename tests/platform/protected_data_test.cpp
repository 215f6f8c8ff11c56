// Secrets protected for the current user through the real DPAPI of Wine. Wine keeps no per-user
// master keys: that another user or machine cannot open a blob is Windows' to show.
#include <gtest/gtest.h>

#include <windows.h>

#include <wincrypt.h>

#include <dpapi.h>

#include <algorithm>
#include <vector>

#include "platform/protected_data.h"

namespace vkt::platform {
namespace {

std::vector<unsigned char> a_secret() {
  std::vector<unsigned char> secret(32);
  for (size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<unsigned char>(0xA5 ^ (i * 7));
  return secret;
}

bool contains(const std::vector<unsigned char>& haystack, const std::vector<unsigned char>& needle) {
  return std::ranges::search(haystack, needle).begin() != haystack.end();
}

TEST(ProtectedData, ASecretComesBackAsItWasAndIsNotInItsBlob) {
  const auto secret = a_secret();
  const auto blob = protect_for_user(secret, L"test secret");
  ASSERT_TRUE(blob) << blob.error().text;
  EXPECT_FALSE(contains(*blob, secret));
  const auto opened = unprotect_for_user(*blob);
  ASSERT_TRUE(opened) << opened.error().text;
  EXPECT_EQ(*opened, secret);
}

TEST(ProtectedData, AChangedBlobDoesNotOpen) {
  const auto blob = protect_for_user(a_secret(), L"test secret");
  ASSERT_TRUE(blob) << blob.error().text;
  // In the encrypted data and in the signature at the end.
  for (const size_t at : {blob->size() / 2, blob->size() - 1}) {
    SCOPED_TRACE(at);
    auto changed = *blob;
    changed[at] ^= 0x01;
    EXPECT_FALSE(unprotect_for_user(changed));
  }
  EXPECT_FALSE(unprotect_for_user(std::vector<unsigned char>(blob->begin(), blob->end() - 8))) << "cut short";
}

// A blob of the same user made without the product's entropy (any other program's) is not
// taken for one of ours, and ours does not open without it.
TEST(ProtectedData, TheEntropyIsPartOfTheBlob) {
  auto secret = a_secret();
  DATA_BLOB in{static_cast<DWORD>(secret.size()), secret.data()};
  DATA_BLOB plain_blob{};
  ASSERT_TRUE(CryptProtectData(&in, L"no entropy", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain_blob));
  const std::vector<unsigned char> without(plain_blob.pbData, plain_blob.pbData + plain_blob.cbData);
  LocalFree(plain_blob.pbData);
  EXPECT_FALSE(unprotect_for_user(without));

  auto ours = protect_for_user(secret, L"test secret");
  ASSERT_TRUE(ours) << ours.error().text;
  DATA_BLOB ours_in{static_cast<DWORD>(ours->size()), ours->data()};
  DATA_BLOB opened{};
  const bool opened_without =
      CryptUnprotectData(&ours_in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &opened);
  if (opened_without) LocalFree(opened.pbData);
  EXPECT_FALSE(opened_without);
}

}  // namespace
}  // namespace vkt::platform
