// Implements: CryptProtectData and CryptUnprotectData (CRYPTPROTECT_UI_FORBIDDEN) with a fixed
// entropy, their output freed with LocalFree, a plaintext wiped (SecureZeroMemory) before that.
#include "platform/protected_data.h"

#include <windows.h>

#include <wincrypt.h>

#include <dpapi.h>

#include <string>

namespace vkt::platform {
namespace {

// Not a secret: it keeps this product's blobs apart from any other program's DPAPI blobs of the
// same user, so a blob made elsewhere is never taken for one of ours, nor ours opened by a
// program that simply calls CryptUnprotectData.
constexpr std::string_view product_entropy = "VKTTools masking store, DPAPI entropy, version 1";

DATA_BLOB blob_of(std::span<const unsigned char> bytes) {
  // DPAPI does not write through pbData of an input blob; the cast only meets its signature.
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

// An output blob that DPAPI allocated; wiped first when it holds a plaintext.
class OutputBlob {
 public:
  explicit OutputBlob(bool wipe) : wipe_(wipe) {}
  OutputBlob(const OutputBlob&) = delete;
  OutputBlob& operator=(const OutputBlob&) = delete;
  ~OutputBlob() {
    if (!blob_.pbData) return;
    if (wipe_) SecureZeroMemory(blob_.pbData, blob_.cbData);
    LocalFree(blob_.pbData);
  }
  DATA_BLOB* put() { return &blob_; }
  std::vector<unsigned char> bytes() const { return {blob_.pbData, blob_.pbData + blob_.cbData}; }

 private:
  DATA_BLOB blob_{};
  bool wipe_;
};

DATA_BLOB entropy() {
  return blob_of({reinterpret_cast<const unsigned char*>(product_entropy.data()), product_entropy.size()});
}

}  // namespace

Result<std::vector<unsigned char>> protect_for_user(std::span<const unsigned char> secret,
                                                    std::wstring_view description) {
  DATA_BLOB in = blob_of(secret);
  DATA_BLOB extra = entropy();
  const std::wstring text(description);
  OutputBlob out(false);
  if (!CryptProtectData(&in, text.c_str(), &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out.put()))
    return fail(last_os_error());
  return out.bytes();
}

Result<std::vector<unsigned char>> unprotect_for_user(std::span<const unsigned char> blob) {
  DATA_BLOB in = blob_of(blob);
  DATA_BLOB extra = entropy();
  OutputBlob out(true);
  if (!CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out.put()))
    return fail(last_os_error());
  return out.bytes();
}

}  // namespace vkt::platform
