// The taskbar button and Explorer through a recording desktop shell: the rules alone, then the
// frame function with a worker the test steers.
#include "app/run_indicator.h"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "app/ui/app_window.h"
#include "platform/utf.h"
#include "support/app_test_support.h"
#include "support/headless_gui.h"
#include "support/test_support.h"

namespace vkt {
namespace {

using Call = std::variant<TaskbarProgress, std::filesystem::path>;

// Keeps taskbar and folder calls in one list in order of arrival, so comparing lists also checks
// the order between the two kinds. Copied text is dropped, so nothing here tests it.
class RecordingShell final : public DesktopShell {
 public:
  void show_taskbar_progress(const TaskbarProgress& progress) override { calls.emplace_back(progress); }
  void show_in_folder(const std::filesystem::path& file) override { calls.emplace_back(file); }
  void copy_text(const std::string&) override {}
  std::vector<Call> calls;
};

// For failure messages only: the state appears as its underlying number and the fraction with six
// decimals, as in "taskbar(N, 0.500000)".
std::string describe(const std::vector<Call>& calls) {
  std::string out;
  for (const auto& call : calls) {
    if (const auto* p = std::get_if<TaskbarProgress>(&call))
      out += "taskbar(" + std::to_string(static_cast<int>(p->state)) + ", " + std::to_string(p->fraction) + ") ";
    else
      out += "folder(" + std::get<std::filesystem::path>(call).string() + ") ";
  }
  return out;
}

TEST(RunIndicatorTest, FollowsTheRunOnTheTaskbarAndShowsAGoodArchive) {
  // The two flags are the collecting state and the living worker. Both are on here and both are
  // off in `idle`; the third case below has only the worker on.
  const auto collecting = [](float progress) { return StatusSnapshot{"x", progress, true, true}; };
  const StatusSnapshot idle{"x", 1.0f, false, false};
  const RunOutcome saved = std::string("C:\\users\\u\\Desktop\\VKT_a.zip");
  const RunOutcome failed = fail("disk full");
  struct Frame {
    StatusSnapshot snapshot;
    std::optional<RunOutcome> finished;
  };
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::vector<Call> calls;
  };
  // In the good run seven frames give four calls. The idle start gives none, 0.0 gives the first,
  // -1.0 also counts as 0.0 and so adds nothing, and the repeated 0.5 is told once. The saved
  // outcome clears the button before it shows the folder.
  const Case cases[] = {
      {"a good run",
       {{idle, {}}, {collecting(0.0f), {}}, {collecting(-1.0f), {}}, {collecting(0.5f), {}}, {collecting(0.5f), {}},
        {idle, saved}, {idle, {}}},
       {TaskbarProgress{TaskbarState::normal, 0.0f}, TaskbarProgress{TaskbarState::normal, 0.5f},
        TaskbarProgress{TaskbarState::none, 0.0f}, std::filesystem::path(L"C:\\users\\u\\Desktop\\VKT_a.zip")}},
      {"a failed run stays red until the next one",
       {{collecting(0.3f), {}}, {idle, failed}, {idle, {}}, {collecting(0.0f), {}}},
       {TaskbarProgress{TaskbarState::normal, 0.3f}, TaskbarProgress{TaskbarState::error, 1.0f},
        TaskbarProgress{TaskbarState::normal, 0.0f}}},
      {"the button stays on while the worker sends its last events",
       {{StatusSnapshot{"x", 1.0f, false, true}, {}}, {idle, saved}},
       {TaskbarProgress{TaskbarState::normal, 1.0f}, TaskbarProgress{TaskbarState::none, 0.0f},
        std::filesystem::path(L"C:\\users\\u\\Desktop\\VKT_a.zip")}},
  };
  for (const Case& c : cases) {
    RecordingShell shell;
    RunIndicator indicator(shell);
    // One indicator sees every frame of a case, because what it tells the shell depends on the
    // frames before.
    for (const Frame& frame : c.frames) indicator.update(frame.snapshot, frame.finished);
    EXPECT_EQ(shell.calls, c.calls) << c.name << ": " << describe(shell.calls);
  }
}

TEST(RunIndicatorTest, TheWindowReportsEachRunOnceItsWorkerHasEnded) {
  test::HeadlessGui gui;
  test::TempDir desktop;
  RecordingShell shell;
  // Plays one whole run in a new window, with the shell shared between runs, and returns only the
  // calls made after the worker was released.
  const auto run = [&](RunOutcome outcome) {
    auto worker = test::ScriptedWorker::create();
    AppWindow window(std::nullopt, gui.fonts(), test::test_seams(desktop.path(), worker), &shell);
    gui.frame(window);
    window.app().start_collection();
    EXPECT_TRUE(worker->wait_started());
    gui.frame(window);
    // Both events are waiting when the next frame is drawn, so only the last one reaches the
    // taskbar: the second recorded call is 1.0, and 0.5 never appears.
    worker->send({{"half", 0.5f}, {"done", 1.0f}});
    gui.frame(window);
    const std::size_t before_end = shell.calls.size();
    worker->release(std::move(outcome));
    // The outcome is reported only once the worker has ended; without this wait the two frames
    // below could both come too early.
    EXPECT_TRUE(test::wait_until([&] { return !window.app().worker_alive(); }));
    gui.frame(window);
    // A second frame after the end: an outcome reported twice would show as extra calls in the
    // returned list.
    gui.frame(window);
    return std::vector<Call>(shell.calls.begin() + static_cast<long>(before_end), shell.calls.end());
  };

  const std::filesystem::path archive = desktop / L"VKT_b.zip";
  EXPECT_EQ(run(platform::path_text(archive)), (std::vector<Call>{TaskbarProgress{TaskbarState::none, 0.0f}, archive}));
  // The shell still holds the whole first run, so the calls from before the release can be checked
  // here.
  EXPECT_EQ(shell.calls.front(), (Call{TaskbarProgress{TaskbarState::normal, 0.0f}}));
  EXPECT_EQ(shell.calls[1], (Call{TaskbarProgress{TaskbarState::normal, 1.0f}}));

  shell.calls.clear();
  // A failure gives one call, the full bar in the error state: the button is not cleared and no
  // folder is opened.
  EXPECT_EQ(run(fail("disk full")), (std::vector<Call>{TaskbarProgress{TaskbarState::error, 1.0f}}));
}

}  // namespace
}  // namespace vkt
