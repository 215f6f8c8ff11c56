#pragma once
// The device tree as SetupAPI and the configuration manager show it, behind an interface so
// that tests can give devices with chosen properties. The calls keep their Win32 shape
// (caller's buffers, required sizes, error codes): what a caller does with sizes and buffers
// is part of its own behaviour.
#include <windows.h>
#include <setupapi.h>

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/error.h"

namespace vkt::platform {

struct DevNodeStatus {
  ULONG status = 0;
  ULONG problem = 0;
};

// One device information list; destroyed with the object.
class DeviceList {
 public:
  virtual ~DeviceList() = default;
  // SetupDiEnumDeviceInfo: the device at `index`, or the error code that ended the
  // enumeration (ERROR_NO_MORE_ITEMS after the last device).
  virtual std::expected<SP_DEVINFO_DATA, DWORD> device_at(DWORD index) const = 0;
  // SetupDiGetDeviceRegistryPropertyW into `buffer`: the required size in bytes on success,
  // nothing when the call fails (also when the value does not fit).
  virtual std::optional<DWORD> read_property(const SP_DEVINFO_DATA& device, DWORD code,
                                             std::span<BYTE> buffer) const = 0;
  // CM_Get_DevNode_Status.
  virtual std::optional<DevNodeStatus> node_status(const SP_DEVINFO_DATA& device) const = 0;
  // CM_Get_Device_IDW into `buffer`; false when the call fails.
  virtual bool instance_id(const SP_DEVINFO_DATA& device, std::span<wchar_t> buffer) const = 0;
};

class DeviceSource {
 public:
  virtual ~DeviceSource() = default;
  // SetupDiGetClassDevsW(no class, enumerator, no window, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  // an empty enumerator means every enumerator. The error is the operating-system error.
  virtual Result<std::unique_ptr<DeviceList>> present_devices(const std::wstring& enumerator) const = 0;
};

// The machine's own device tree.
std::shared_ptr<const DeviceSource> setupapi_devices();

}  // namespace vkt::platform
