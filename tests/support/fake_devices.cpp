/*
 * Answers device queries from plain data that a test fills in. The source picks a set and gives
 * the list its own copy, so later changes to the set do not reach a list already handed out. The
 * list puts each device's index into DevInst, and the other queries find the device by it.
 */
#include "support/fake_devices.h"

#include <cstring>

namespace vkt::test {
namespace {

class FakeDeviceList final : public platform::DeviceList {
 public:
  explicit FakeDeviceList(FakeDeviceSet set) : set_(std::move(set)) {}

  std::expected<SP_DEVINFO_DATA, DWORD> device_at(DWORD index) const override {
    // With two devices, index 2 gives the set's closing error; a test can choose another code to
    // play a broken enumeration.
    if (index >= set_.devices.size()) return std::unexpected(set_.end);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    device.DevInst = index;
    return device;
  }

  std::optional<DWORD> read_property(const SP_DEVINFO_DATA& device, DWORD code,
                                     std::span<BYTE> buffer) const override {
    const auto& properties = set_.devices.at(device.DevInst).properties;
    const auto found = properties.find(code);
    if (found == properties.end()) return std::nullopt;
    // Sizes count bytes: text(L"ab") is three units, so it needs 6 bytes, and a 5-byte buffer gets
    // nothing.
    const size_t bytes = found->second.size() * sizeof(wchar_t);
    if (bytes > buffer.size()) return std::nullopt;  // ERROR_INSUFFICIENT_BUFFER
    std::memcpy(buffer.data(), found->second.data(), bytes);
    return static_cast<DWORD>(bytes);
  }

  std::optional<platform::DevNodeStatus> node_status(const SP_DEVINFO_DATA& device) const override {
    return set_.devices.at(device.DevInst).status;
  }

  bool instance_id(const SP_DEVINFO_DATA& device, std::span<wchar_t> buffer) const override {
    const auto& id = set_.devices.at(device.DevInst).instance_id;
    // Equal sizes fail too, since the NUL needs a place.
    if (!id || id->size() >= buffer.size()) return false;
    std::memcpy(buffer.data(), id->c_str(), (id->size() + 1) * sizeof(wchar_t));
    return true;
  }

 private:
  FakeDeviceSet set_;
};

}  // namespace

std::wstring text(std::wstring_view value) { return std::wstring(value) + L'\0'; }

// Values "a" and "b" give a, NUL, b, NUL, NUL; no values give a single NUL.
std::wstring multi(const std::vector<std::wstring>& values) {
  std::wstring data;
  for (const auto& value : values) data += value + L'\0';
  return data + L'\0';
}

Result<std::unique_ptr<platform::DeviceList>> FakeDeviceSource::present_devices(const std::wstring& enumerator) const {
  lists_asked.push_back(enumerator);
  // Runs before the set is read, so the callback can still change what this request returns.
  if (on_list) on_list(enumerator);
  const FakeDeviceSet& set = enumerator.empty() ? all : usb;
  if (set.list_error) return std::unexpected(os_error(*set.list_error));
  return std::make_unique<FakeDeviceList>(set);
}

}  // namespace vkt::test
