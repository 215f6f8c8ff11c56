/*
 * Builds the list of collectors and runs them one after another, each in its own slice of the
 * run's progress. A collector that fails becomes an issue text and the loop moves on; a progress
 * message refused at the start of a slot ends the loop instead. Work begun through `prepare_all`
 * is picked up when `collect_all` gets the same output folder.
 */
#include "collector/collectors/collector_registry.h"

#include "collector/collectors/device_info.h"
#include "collector/collectors/event_logs.h"
#include "collector/collectors/software_logs.h"
#include "collector/collectors/system_info.h"
#include "collector/console_log.h"

namespace vkt {

// Of four collectors, position 1 starts at 0.1 + 0.65 * 1 / 4 = 0.2625, and position 4 gives 0.75,
// the end of the last slot. The early return also keeps a count of zero out of the division.
float collector_slot_start(size_t position, size_t count) {
  constexpr float first = 0.1f, last = 0.75f;
  if (count == 0 || position >= count) return last;
  return first + (last - first) * static_cast<float>(position) / static_cast<float>(count);
}

CollectorRegistry::CollectorRegistry(TargetTable targets, std::shared_ptr<const SystemServices> services) {
  auto software_logs =
      std::make_unique<SoftwareLogsCollector>(std::move(targets), platform::FileCopy{}, services->app_data_folder,
                                              services->acting_as);
  // Taken before the move below empties the local pointer; it stays valid because the list owns
  // the object on the heap, wherever its own elements move.
  software_logs_ = software_logs.get();
  collectors_.push_back(std::move(software_logs));
  collectors_.push_back(std::make_unique<SystemInfoCollector>(services));
  // Services that leave the event log folder unset mean the real one.
  collectors_.push_back(services->event_log_folder.empty()
                            ? std::make_unique<EventLogsCollector>()
                            : std::make_unique<EventLogsCollector>(services->event_log_folder));
  collectors_.push_back(std::make_unique<DeviceInfoCollector>(services->devices));
}

// `software_logs_` stays null here, so `collect_all` never calls `profiles_listed` for such a
// list.
CollectorRegistry::CollectorRegistry(std::vector<std::unique_ptr<Collector>> collectors)
    : collectors_(std::move(collectors)) {}

void CollectorRegistry::prepare_all(const std::filesystem::path& output) {
  for (const auto& collector : collectors_) collector->prepare(output);
}

std::vector<std::string> CollectorRegistry::collect_all(const std::filesystem::path& output,
                                                        const ProgressSender& progress, RunRecord* record,
                                                        const std::function<void(ProfileListing)>& profiles_listed) {
  RunRecord unkept;
  RunRecord& steps = record ? *record : unkept;
  std::vector<std::string> issues;
  const size_t count = collectors_.size();
  for (size_t i = 0; i < count; ++i) {
    Collector& collector = *collectors_[i];
    const ProgressSender slot = progress.within(collector_slot_start(i, count), collector_slot_start(i + 1, count));
    if (auto sent = slot.send(collector.collecting_key(), 0.0f, collector.name()); !sent) {
      log_warning("收集过程中出现错误: " + sent.error().text);
      // Starts at `i`, since the collector whose opening message was refused has not run either.
      for (size_t j = i; j < count; ++j) steps.add_step({collectors_[j]->name(), 0.0, StepOutcome::skipped, {}});
      break;
    }
    if (auto collected = steps.timed(collector.name(), [&] { return collector.collect(output, slot); }); !collected) {
      std::string text = "Failed to collect " + collector.name() + ": " + collected.error().text;
      log_warning(text);
      issues.push_back(std::move(text));
    }
    // Added after the failure text, and also for a collector that failed, so partial results keep
    // their explanations.
    for (auto& text : collector.issues()) issues.push_back(std::move(text));
    if (&collector == software_logs_ && profiles_listed) profiles_listed(software_logs_->take_profiles());
  }
  return issues;
}

}  // namespace vkt
