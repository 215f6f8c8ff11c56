/*
 * Implements the device interfaces with SetupAPI and the configuration manager. setupapi_devices()
 * gives a source without state; each successful present_devices() call builds a new list, whose
 * devices are then fetched by index and passed back to its other methods for details.
 */
#include "platform/devices.h"

#include <cfgmgr32.h>

#include "platform/unique_handle.h"

namespace vkt::platform {
namespace {

// Owns the SetupAPI list. Keep the object while using its SP_DEVINFO_DATA values, because property
// reads need the list they came from.
class SetupApiDeviceList final : public DeviceList {
 public:
  explicit SetupApiDeviceList(unique_hdevinfo list) : list_(std::move(list)) {}

  std::expected<SP_DEVINFO_DATA, DWORD> device_at(DWORD index) const override {
    SP_DEVINFO_DATA device{};
    // SetupAPI checks cbSize to recognise the structure, so it must be set before the call.
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(list_.get(), index, &device)) return std::unexpected(GetLastError());
    return device;
  }

  std::optional<DWORD> read_property(const SP_DEVINFO_DATA& device, DWORD code,
                                     std::span<BYTE> buffer) const override {
    // The call takes a non-const pointer; the copy keeps the caller's device const.
    SP_DEVINFO_DATA copy = device;
    DWORD required = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(list_.get(), &copy, code, nullptr, buffer.data(),
                                           static_cast<DWORD>(buffer.size()), &required))
      return std::nullopt;
    return required;
  }

  std::optional<DevNodeStatus> node_status(const SP_DEVINFO_DATA& device) const override {
    DevNodeStatus status;
    if (CM_Get_DevNode_Status(&status.status, &status.problem, device.DevInst, 0) != CR_SUCCESS) return std::nullopt;
    return status;
  }

  bool instance_id(const SP_DEVINFO_DATA& device, std::span<wchar_t> buffer) const override {
    // The length here is in characters, while read_property passes its buffer size in bytes.
    return CM_Get_Device_IDW(device.DevInst, buffer.data(), static_cast<ULONG>(buffer.size()), 0) == CR_SUCCESS;
  }

 private:
  unique_hdevinfo list_;
};

class SetupApiDevices final : public DeviceSource {
 public:
  Result<std::unique_ptr<DeviceList>> present_devices(const std::wstring& enumerator) const override {
    unique_hdevinfo list(SetupDiGetClassDevsW(nullptr, enumerator.empty() ? nullptr : enumerator.c_str(), nullptr,
                                              DIGCF_ALLCLASSES | DIGCF_PRESENT));
    if (!list) return fail(last_os_error());
    return std::make_unique<SetupApiDeviceList>(std::move(list));
  }
};

}  // namespace

std::shared_ptr<const DeviceSource> setupapi_devices() { return std::make_shared<SetupApiDevices>(); }

}  // namespace vkt::platform
