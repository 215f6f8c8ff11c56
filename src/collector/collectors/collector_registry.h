#pragma once
// The four collectors of a run in their fixed order, and the loop that drives them.
#include <functional>
#include <memory>
#include <vector>

#include "collector/collectors/collector.h"
#include "collector/listed_files.h"
#include "collector/run_record.h"
#include "collector/system_services.h"
#include "collector/target_table.h"

namespace vkt {

class SoftwareLogsCollector;

// Where the slot of the collector at `position` of `count` starts in the run's progress; the
// collectors share 0.1 to 0.75, and the slot after the last starts at 0.75.
float collector_slot_start(size_t position, size_t count);

class CollectorRegistry {
 public:
  // Software Logs (with the given target table), System Information, Event Logs, Device
  // Information.
  CollectorRegistry(TargetTable targets, std::shared_ptr<const SystemServices> services);
  // Any list of collectors, for tests.
  explicit CollectorRegistry(std::vector<std::unique_ptr<Collector>> collectors);

  // Lets every collector start its independent work for a collection into `output`.
  void prepare_all(const std::filesystem::path& output);
  // Runs every collector in order and returns the issue texts they produced. Each collector
  // has an equal slot of the run's progress: its "Collecting ..." event at the slot's start,
  // its own fractions 0..1 inside the slot. Each collector is noted in `record`, when given, as a
  // step of its name; those not reached because the run stopped, as skipped. `profiles_listed`,
  // when given, takes the profile folders as soon as the Software Logs collector has listed
  // them, while the others have yet to collect.
  std::vector<std::string> collect_all(const std::filesystem::path& output, const ProgressSender& progress,
                                       RunRecord* record = nullptr,
                                       const std::function<void(ProfileListing)>& profiles_listed = {});

 private:
  std::vector<std::unique_ptr<Collector>> collectors_;
  SoftwareLogsCollector* software_logs_ = nullptr;  // one of `collectors_`, when there
};

}  // namespace vkt
