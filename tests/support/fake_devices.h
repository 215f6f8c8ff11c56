#pragma once
// A device tree with chosen devices, answering the way SetupAPI and the configuration manager
// do: a property that does not fit the caller's buffer fails, the required size counts bytes
// with the terminating NULs, the enumeration ends with an error code.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices.h"

namespace vkt::test {

struct FakeDevice {
  // Raw property data as UTF-16 units, terminating NULs included (see text() and multi()).
  std::map<DWORD, std::wstring> properties;
  std::optional<platform::DevNodeStatus> status = platform::DevNodeStatus{0x180A, 0};
  std::optional<std::wstring> instance_id;  // nothing: CM_Get_Device_IDW fails
};

// A single string as stored: the text and one NUL.
std::wstring text(std::wstring_view value);
// A multi-string as stored: each string with its NUL, then one more NUL.
std::wstring multi(const std::vector<std::wstring>& values);

struct FakeDeviceSet {
  std::vector<FakeDevice> devices;
  DWORD end = ERROR_NO_MORE_ITEMS;        // the error that ends the enumeration
  std::optional<DWORD> list_error;        // the list cannot be obtained
};

class FakeDeviceSource final : public platform::DeviceSource {
 public:
  FakeDeviceSet all;  // no enumerator
  FakeDeviceSet usb;  // the "USB" enumerator
  // Called with the enumerator whenever a list is asked for.
  std::function<void(const std::wstring&)> on_list;
  mutable std::vector<std::wstring> lists_asked;

  Result<std::unique_ptr<platform::DeviceList>> present_devices(const std::wstring& enumerator) const override;
};

}  // namespace vkt::test
