#pragma once
// "Device Information": "devicemgr.txt", every present device with its main properties and
// status, and "usb_devices.txt", the devices of the USB bus driver. Unlike the other
// collectors it stops with a failure when a listing cannot be obtained or written.
#include <memory>
#include <string>

#include "collector/collectors/collector.h"
#include "platform/devices.h"

namespace vkt {

class DeviceInfoCollector final : public CollectorBase {
 public:
  // Without a source, the machine's own device tree.
  explicit DeviceInfoCollector(std::shared_ptr<const platform::DeviceSource> devices);

  Result<void> collect(const std::filesystem::path& output, const ProgressSender& progress) override;
  std::string name() const override { return "Device Information"; }
  TextKey collecting_key() const override { return TextKey::collecting_device_information; }

 private:
  Result<void> write_device_manager(const std::filesystem::path& output) const;
  Result<void> write_usb_devices(const std::filesystem::path& output) const;

  std::shared_ptr<const platform::DeviceSource> devices_;
};

// A single-string property read into a 2048-byte buffer, or "Unknown".
std::string read_device_property(const platform::DeviceList& list, const SP_DEVINFO_DATA& device, DWORD code);

}  // namespace vkt
