#pragma once
// The interface of the four collectors, which gather a run's material into its output folder.
#include <filesystem>
#include <string>
#include <vector>

#include "collector/progress_channel.h"
#include "platform/error.h"

namespace vkt {

class Collector {
 public:
  virtual ~Collector() = default;
  // Starts, before the run reaches this collector, work that needs nothing collected before
  // it, so that it overlaps the other collectors. `collect` into the same folder uses it.
  virtual void prepare(const std::filesystem::path& output) { (void)output; }
  // Gathers the material into `output` (which exists). A failure means the collector stopped
  // early; what it wrote and recorded so far stays.
  virtual Result<void> collect(const std::filesystem::path& output, const ProgressSender& progress) = 0;
  virtual std::string name() const = 0;
  // The step's text when the run reaches this collector; by default "Collecting {}..." with
  // the name, which only an English reader can read.
  virtual TextKey collecting_key() const { return TextKey::collecting_named; }
  // A copy of the texts recorded so far.
  virtual std::vector<std::string> issues() const = 0;
};

// The common part of every collector: its own list of issue texts.
class CollectorBase : public Collector {
 public:
  std::vector<std::string> issues() const override { return issues_; }

 protected:
  void record(std::string text) { issues_.push_back(std::move(text)); }

 private:
  std::vector<std::string> issues_;
};

}  // namespace vkt
