#include "collector/collectors/collector_registry.h"

#include "collector/collectors/console_log.h"

namespace vkt {
namespace {

// INCOMPLETE: stands in for a collector that is not built yet. It collects nothing and
// records nothing.
class PendingCollector final : public CollectorBase {
 public:
  explicit PendingCollector(std::string name) : name_(std::move(name)) {}
  Result<void> collect(const std::filesystem::path&, const ProgressSender&) override { return {}; }
  std::string name() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace

CollectorRegistry::CollectorRegistry(TargetTable, std::shared_ptr<const SystemServices>) {
  collectors_.push_back(std::make_unique<PendingCollector>("Software Logs"));
  collectors_.push_back(std::make_unique<PendingCollector>("System Information"));
  collectors_.push_back(std::make_unique<PendingCollector>("Event Logs"));
  collectors_.push_back(std::make_unique<PendingCollector>("Device Information"));
}

CollectorRegistry::CollectorRegistry(std::vector<std::unique_ptr<Collector>> collectors)
    : collectors_(std::move(collectors)) {}

std::vector<std::string> CollectorRegistry::collect_all(const std::filesystem::path& output,
                                                        const ProgressSender& progress) {
  std::vector<std::string> issues;
  const auto count = static_cast<float>(collectors_.size());
  for (size_t i = 0; i < collectors_.size(); ++i) {
    Collector& collector = *collectors_[i];
    const float fraction = static_cast<float>(i) / count;
    if (auto sent = progress.send("Collecting " + collector.name() + "...", fraction); !sent) {
      log_warning("收集过程中出现错误: " + sent.error().text);
      break;
    }
    if (auto collected = collector.collect(output, progress); !collected) {
      std::string text = "Failed to collect " + collector.name() + ": " + collected.error().text;
      log_warning(text);
      issues.push_back(std::move(text));
    }
    for (auto& text : collector.issues()) issues.push_back(std::move(text));
  }
  return issues;
}

}  // namespace vkt
