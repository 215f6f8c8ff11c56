// The application object without a window: construction, the states and their transitions, the
// event intake, and one worker at a time.
#include "app/app_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <limits>
#include <thread>
#include <mutex>
#include <optional>

#include "app/panel_view.h"
#include "support/app_test_support.h"
#include "support/test_support.h"

namespace vkt {
namespace {

using test::ScriptedWorker;

// The tests drive the application as a window would, with a temporary directory as the desktop and
// a scripted worker in place of a real collection. A request or a confirmation starts a run; the
// script's events wait until apply_events takes them in, as once a frame, and the status snapshot
// then shows the result. The end of a run, too, reaches the snapshot only through apply_events.
// Tests wait for the run to have started before they send events, and for worker_alive() to turn
// false before they look at its end.
class AppStateTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so a run that the script still holds is let go. It reaches
  // only the script that worker_ holds last.
  void TearDown() override { worker_->release(); }

  // No desktop means that the query for it failed, which is not the same as an empty desktop. The
  // script is handed over as worker_ holds it now, so a test that wants a new one must replace
  // worker_ before this call.
  LogCollectorApp make_app(std::optional<std::filesystem::path> desktop, Language language = "en",
                           std::optional<Theme> theme = std::nullopt) {
    return LogCollectorApp(CreationContext{.system_theme = theme, .register_fonts = {}},
                           test::test_seams(std::move(desktop), worker_, std::move(language)));
  }

  test::TempDir desktop_;
  std::shared_ptr<ScriptedWorker> worker_ = ScriptedWorker::create();
};

TEST_F(AppStateTest, StartsReadyWithTheReadyTextInTheChosenLanguage) {
  for (const auto& [language, ready] : std::vector<std::pair<std::string, std::string>>{
           {"en", "Ready to collect logs"}, {"zh", "准备就绪"}, {"ru", "Готов к сбору"}}) {
    auto app = make_app(desktop_.path(), language);
    const StatusSnapshot snapshot = app.status_snapshot();
    EXPECT_EQ(snapshot.text, ready) << language;
    EXPECT_EQ(snapshot.progress, 0.0f);
    EXPECT_FALSE(snapshot.is_collecting);
    EXPECT_FALSE(app.show_confirm_dialog());
    EXPECT_FALSE(app.existing_log().has_value());
    EXPECT_EQ(app.language(), language);
  }
}

TEST_F(AppStateTest, RegistersTheFontsOnceWhileBeingBuilt) {
  // Declared before the app because the callback refers to it.
  int registrations = 0;
  LogCollectorApp app(CreationContext{.system_theme = std::nullopt, .register_fonts = [&] { ++registrations; }},
                      test::test_seams(desktop_.path(), worker_));
  EXPECT_EQ(registrations, 1);
}

TEST_F(AppStateTest, TakesTheSchemeFromTheSystemThemeAndKeepsItWhenNoneIsReported) {
  EXPECT_TRUE(make_app(desktop_.path(), "en", Theme::dark).dark_mode());
  EXPECT_FALSE(make_app(desktop_.path(), "en", Theme::light).dark_mode());
  auto app = make_app(desktop_.path(), "en", std::nullopt);
  EXPECT_FALSE(app.dark_mode());
  app.follow_system_theme(Theme::dark);
  EXPECT_TRUE(app.dark_mode());
  // This is the telling step: an app that took "none" for light would pass the check at the start,
  // where light is the default, and fail here.
  app.follow_system_theme(std::nullopt);
  EXPECT_TRUE(app.dark_mode());
  app.follow_system_theme(Theme::light);
  EXPECT_FALSE(app.dark_mode());
}

TEST_F(AppStateTest, CollectButtonOnAnEmptyDesktopStartsOneRunWithFreshCopies) {
  auto app = make_app(desktop_.path(), "ru");
  app.request_collection();
  ASSERT_TRUE(worker_->wait_started());
  EXPECT_TRUE(app.is_collecting());
  EXPECT_FALSE(app.show_confirm_dialog());
  // No apply_events comes before this, so the text and the zero progress are set by the request
  // itself and not by an event of the run.
  const StatusSnapshot snapshot = app.status_snapshot();
  EXPECT_EQ(snapshot.text, "Сбор логов...");
  EXPECT_EQ(snapshot.progress, 0.0f);

  const auto inputs = worker_->inputs();
  // An ASSERT, since the next lines index the list; one record also shows that one request started
  // one run.
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].issues, 0u);
  EXPECT_EQ(inputs[0].targets, 2u);
  EXPECT_EQ(inputs[0].language, "ru");
  // The run is given the language and the text table together, so it can look up its words as the
  // window does.
  EXPECT_EQ(inputs[0].ready_text, "Готов к сбору");
}

TEST_F(AppStateTest, AFailingDesktopQueryStartsTheRunWithoutAsking) {
  // With no desktop to look at there is nothing to ask about: the failed query counts as "no
  // earlier package" and does not stop the collection.
  auto app = make_app(std::nullopt);
  app.request_collection();
  ASSERT_TRUE(worker_->wait_started());
  EXPECT_TRUE(app.is_collecting());
  EXPECT_FALSE(app.show_confirm_dialog());
}

TEST_F(AppStateTest, AnEarlierPackageOnTheDesktopAsksFirst) {
  // A file that is no package lies beside the real one, so finding just any file would not pass.
  test::write_text(desktop_ / "notes.txt", "x");
  test::write_text(desktop_ / "VKT_kelvorne_1.2_1700000000_uins.zip", "zip");
  auto app = make_app(desktop_.path());
  const std::string before = app.status_snapshot().text;
  app.request_collection();
  EXPECT_TRUE(app.show_confirm_dialog());
  EXPECT_FALSE(app.is_collecting());
  EXPECT_EQ(app.existing_log(), "VKT_kelvorne_1.2_1700000000_uins.zip");
  EXPECT_EQ(app.status_snapshot().text, before);
  EXPECT_EQ(worker_->started(), 0);
}

TEST_F(AppStateTest, CancellingReturnsToReadyWithEverythingAsBefore) {
  test::write_text(desktop_ / "VKT_a.zip", "zip");
  auto app = make_app(desktop_.path());
  app.request_collection();
  ASSERT_TRUE(app.show_confirm_dialog());
  app.cancel_collection();
  EXPECT_FALSE(app.show_confirm_dialog());
  EXPECT_FALSE(app.is_collecting());
  // Cancelling closes the question but keeps the name that was found; it is replaced at the next
  // request.
  EXPECT_EQ(app.existing_log(), "VKT_a.zip");
  const StatusSnapshot snapshot = app.status_snapshot();
  EXPECT_EQ(snapshot.text, "Ready to collect logs");
  EXPECT_EQ(snapshot.progress, 0.0f);
  EXPECT_EQ(worker_->started(), 0);

  // The button scans the desktop again: the package is found again.
  std::filesystem::remove(desktop_ / "VKT_a.zip");
  // Another name than before, since VKT_a.zip could also be the remembered one and would not prove
  // a new scan.
  test::write_text(desktop_ / "VKT_b.zip", "zip");
  app.request_collection();
  EXPECT_EQ(app.existing_log(), "VKT_b.zip");
}

TEST_F(AppStateTest, ConfirmingStartsExactlyOneRunAlthoughThePackageIsStillThere) {
  test::write_text(desktop_ / "VKT_a.zip", "zip");
  auto app = make_app(desktop_.path());
  app.request_collection();
  // The answer leads straight to the run without another look at the desktop, where the package
  // still lies and would only bring the question back.
  app.confirm_collection();
  ASSERT_TRUE(worker_->wait_started());
  EXPECT_FALSE(app.show_confirm_dialog());
  EXPECT_TRUE(app.is_collecting());
  EXPECT_EQ(app.existing_log(), "VKT_a.zip");
  EXPECT_EQ(app.status_snapshot().text, "Collecting logs...");
  app.request_collection();  // hidden button: nothing happens
  EXPECT_FALSE(app.show_confirm_dialog());
  EXPECT_EQ(worker_->started(), 1);
}

// The progress values are sent as one batch. The name becomes part of the test's name, where gtest
// takes only letters, digits and underscores, and no name twice.
struct EventCase {
  const char* name;
  std::vector<float> progress;
  bool collecting_after;
  const char* caption;
};

// gtest finds this function through the namespace of the type and prints the case's name instead
// of its bytes.
void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

class EventIntakeTest : public AppStateTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EventIntakeTest, AppliesEveryQueuedEventInOneFrame) {
  const EventCase& c = GetParam();
  auto app = make_app(desktop_.path());
  ASSERT_TRUE(app.start_collection());
  ASSERT_TRUE(worker_->wait_started());
  std::vector<ProgressEvent> events;
  for (std::size_t i = 0; i < c.progress.size(); ++i)
    events.push_back({"event " + std::to_string(i + 1), c.progress[i]});
  // All events are queued before the single apply_events, so the frame has to take the whole
  // queue; one event per frame would leave "event 1" in the status.
  worker_->send(events);

  app.apply_events();
  const StatusSnapshot snapshot = app.status_snapshot();
  EXPECT_EQ(snapshot.text, events.back().text);
  // NaN equals nothing, itself included, so EXPECT_EQ would fail even where the value is kept as
  // it was sent.
  if (std::isnan(c.progress.back()))
    EXPECT_TRUE(std::isnan(snapshot.progress));
  else
    EXPECT_EQ(snapshot.progress, c.progress.back());
  // A value of 1.0 anywhere in the batch ends the collecting state. In end_then_half the 0.5 after
  // it still moves the bar to 50% but does not bring the state back.
  EXPECT_EQ(snapshot.is_collecting, c.collecting_after);
  EXPECT_EQ(make_panel_view(snapshot, app.texts(), app.language()).bar_caption, c.caption);
}

// The caption rounds down and stays between 0% and 100%: 0.999 is 99.9 and shows 99%, 1.5 shows
// 100%, and both -1 and NaN show 0%. Collecting ends at 1.0 or above, so 0.9999 still goes on.
INSTANTIATE_TEST_SUITE_P(Events, EventIntakeTest,
                         ::testing::Values(EventCase{"three_in_a_row", {0.1f, 0.2f, 0.3f}, true, "30%"},
                                           EventCase{"end_then_half", {1.0f, 0.5f}, false, "50%"},
                                           EventCase{"existing_log_found", {-1.0f}, true, "0%"},
                                           EventCase{
                                               "not_a_number", {std::numeric_limits<float>::quiet_NaN()}, true, "0%"},
                                           EventCase{"just_below_the_end", {0.999f}, true, "99%"},
                                           EventCase{"closer_below_the_end", {0.9999f}, true, "99%"},
                                           EventCase{"exactly_the_end", {1.0f}, false, "100%"},
                                           EventCase{"beyond_the_end", {1.5f}, false, "100%"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(AppStateTest, EventsOutsideACollectionNeverStartOne) {
  auto app = make_app(desktop_.path());
  ASSERT_TRUE(app.start_collection());
  ASSERT_TRUE(worker_->wait_started());
  worker_->send({{"Finished", 1.0f}});
  app.apply_events();
  ASSERT_FALSE(app.is_collecting());
  // Both events come after the end. They still change the status text, and the second one shows
  // the words of its key rather than its own EXISTING_LOG_FOUND.
  worker_->send({{"later", 0.2f}, {"EXISTING_LOG_FOUND", -1.0f, TextKey::earlier_package_seen, ""}});
  app.apply_events();
  EXPECT_FALSE(app.is_collecting());
  EXPECT_EQ(app.status_snapshot().text, "An earlier log package was found; collecting a new one...");
}

// The status line reads in the window's language whatever words the run sent; a product name
// or a path stays as it is, and an event without a key shows its own text.
TEST_F(AppStateTest, StatusReadsInTheWindowsLanguage) {
  // The events' own words are in another language than the status expected of them, so a status
  // copied from the event fails. The last string is put into the key's text: a product name here,
  // a path for the saved archive.
  const ProgressEvent copying{"Listing AppData for Kelvorne...", 0.3f, TextKey::listing_app_data, "Kelvorne"};
  const ProgressEvent detecting{"检测设备信息...", 0.75f, TextKey::detecting_devices, ""};
  const ProgressEvent saved{"日志已保存至：C:\\VKT_a.zip", 1.0f, TextKey::logs_saved, "C:\\VKT_a.zip"};
  // The event is held by reference. The named events outlive the table, and the temporary in its
  // last row lives as long as the table, because a reference member set in braces extends it.
  struct Case {
    const char* language;
    const ProgressEvent& event;
    const char* status;
  };
  const Case cases[] = {
      {"ru", copying, "Составление списка AppData для Kelvorne..."},
      {"zh", copying, "正在列出 Kelvorne 的 AppData..."},
      {"en", detecting, "Detecting devices..."},
      {"ru", detecting, "Поиск устройств..."},
      {"en", saved, "Logs saved to: C:\\VKT_a.zip"},
      {"ru", {"plain words", 0.5f, std::nullopt, ""}, "plain words"},
  };
  for (const auto& c : cases) {
    // A new script counts its runs from zero; with the old one, wait_started() could be satisfied
    // by the run of the row before.
    worker_ = ScriptedWorker::create();
    auto app = make_app(desktop_.path(), c.language);
    ASSERT_TRUE(app.start_collection());
    ASSERT_TRUE(worker_->wait_started());
    worker_->send({c.event});
    app.apply_events();
    EXPECT_EQ(app.status_snapshot().text, c.status) << c.language << " " << c.event.text;
    // Released here because TearDown sees only the last script, and before the app goes, whose end
    // waits for a live run.
    worker_->release();
  }
}

// The masking's line goes under the result, which stays in view, in the window's language.
TEST_F(AppStateTest, TheMaskedValuesAreToldUnderTheResult) {
  for (const auto& [language, status] :
       {std::pair<const char*, const char*>{"en", "Logs saved to: C:\\VKT_a.zip\nPersonal data masked: 12 values"},
        {"zh", "日志已保存至：C:\\VKT_a.zip\n已遮蔽个人数据：12 项"}}) {
    worker_ = ScriptedWorker::create();
    auto app = make_app(desktop_.path(), language);
    ASSERT_TRUE(app.start_collection());
    ASSERT_TRUE(worker_->wait_started());
    // Both events are taken in one frame. The second does not replace the first, as a later event
    // otherwise does, but goes below it after a line break, with its "12" put into the text of its
    // key.
    worker_->send({{"Logs saved to: C:\\VKT_a.zip", 1.0f, TextKey::logs_saved, "C:\\VKT_a.zip"},
                   {"Personal data masked: 12 values", 1.0f, TextKey::personal_data_masked, "12"}});
    app.apply_events();
    EXPECT_EQ(app.status_snapshot().text, status) << language;
    worker_->release();
  }
}

TEST_F(AppStateTest, RefusesASecondRunWhileTheWorkerLivesAndHidesTheButtonUntilItEnds) {
  // This package makes the refusal visible: a request that got as far as the desktop would find it
  // and open the dialog.
  test::write_text(desktop_ / "VKT_a.zip", "zip");
  auto app = make_app(desktop_.path());
  ASSERT_TRUE(app.start_collection());
  ASSERT_TRUE(worker_->wait_started());

  // A collector's 100% in the middle of the run ends the collecting state...
  worker_->send({{"Event logs collected", 1.0f}, {"检测设备信息...", 0.75f}});
  app.apply_events();
  StatusSnapshot snapshot = app.status_snapshot();
  EXPECT_FALSE(snapshot.is_collecting);
  // ...but the worker is still alive: no button, no second run, no desktop question.
  EXPECT_FALSE(make_panel_view(snapshot, app.texts(), app.language()).show_button);
  EXPECT_FALSE(app.start_collection());
  app.request_collection();
  EXPECT_FALSE(app.show_confirm_dialog());
  EXPECT_EQ(worker_->started(), 1);

  worker_->send({{"Logs saved to: C:\\x.zip", 1.0f}});
  worker_->release();
  // The release only lets the worker's thread go on, so the test waits for its end. The button
  // then needs one more apply_events.
  ASSERT_TRUE(test::wait_until([&] { return !app.worker_alive(); }));
  app.apply_events();
  snapshot = app.status_snapshot();
  EXPECT_EQ(snapshot.text, "Logs saved to: C:\\x.zip");
  EXPECT_TRUE(make_panel_view(snapshot, app.texts(), app.language()).show_button);

  // Once the worker has ended, a new run may start.
  std::filesystem::remove(desktop_ / "VKT_a.zip");
  // With the package gone the request starts the run at once instead of asking.
  app.request_collection();
  // The script counts its runs from its creation, so 2 means that the second one has begun.
  ASSERT_TRUE(worker_->wait_started(2));
  EXPECT_TRUE(app.is_collecting());
  EXPECT_EQ(app.status_snapshot().text, "Collecting logs...");
}

TEST_F(AppStateTest, TheLastEventsOfAFinishedWorkerAreShownBeforeTheButtonReturns) {
  auto app = make_app(desktop_.path());
  ASSERT_TRUE(app.start_collection());
  ASSERT_TRUE(worker_->wait_started());
  app.apply_events();  // taken while the worker is alive
  worker_->send({{"Finished", 1.0f}, {"Collection completed", 1.0f}, {"Logs saved to: C:\\y.zip", 1.0f}});
  worker_->release();
  ASSERT_TRUE(test::wait_until([&] { return !app.worker_alive(); }));
  // The worker has ended, but the snapshot changes only in apply_events. Otherwise the button
  // would come back beside a status text that is out of date.
  EXPECT_FALSE(make_panel_view(app.status_snapshot(), app.texts(), app.language()).show_button);
  app.apply_events();
  const StatusSnapshot snapshot = app.status_snapshot();
  EXPECT_EQ(snapshot.text, "Logs saved to: C:\\y.zip");
  EXPECT_EQ(snapshot.progress, 1.0f);
  EXPECT_TRUE(make_panel_view(snapshot, app.texts(), app.language()).show_button);
}

TEST_F(AppStateTest, ARunEndsWhenEveryCopyOfItsSenderIsGoneWithItsOutcomeTakenOnce) {
  // The body returns while a copy of its sending end still works elsewhere.
  std::mutex mutex;
  // A second copy of the run's sending end. The worker's thread sets it and the test reads and
  // resets it, each under the mutex.
  std::optional<ProgressSender> borrowed;
  auto seams = test::test_seams(desktop_.path(), worker_);
  // It refers to the mutex and to the borrowed sender, so both are declared before the app and are
  // destroyed after it.
  seams.worker_body = [&](CollectionRun, ProgressSender sender, Language, TextTable) -> RunOutcome {
    std::lock_guard lock(mutex);
    borrowed = sender;
    return std::string("C:\\z.zip");
  };
  LogCollectorApp app(CreationContext{}, std::move(seams));
  ASSERT_TRUE(app.start_collection());
  ASSERT_TRUE(test::wait_until([&] {
    std::lock_guard lock(mutex);
    return borrowed.has_value();
  }));

  // Several frames, because a run that has not ended must stay so however often the app looks:
  // what counts is the living sender, not the return of the body.
  for (int frame = 0; frame < 3; ++frame) {
    app.apply_events();
    EXPECT_TRUE(app.worker_alive());
    EXPECT_TRUE(app.status_snapshot().worker_running);
    EXPECT_FALSE(app.take_finished_run()) << "the run has not ended while a sender lives";
    EXPECT_FALSE(app.start_collection());
  }

  {
    std::lock_guard lock(mutex);
    // The channel is still open although the body has returned, so the event goes through.
    // Dropping the copy right after it is what lets the run end.
    ASSERT_TRUE(borrowed->send("late", 1.0f));
    borrowed.reset();
  }
  // The worker's thread lets go of its own end once the outcome is set, perhaps a moment later.
  ASSERT_TRUE(test::wait_until([&] { return !app.worker_alive(); }));
  app.apply_events();
  const StatusSnapshot snapshot = app.status_snapshot();
  EXPECT_EQ(snapshot.text, "late") << "the last event is applied in the frame that ends the run";
  EXPECT_FALSE(snapshot.worker_running);
  // There are two layers: whether a run has finished, and whether it succeeded. The second * gives
  // the archive's path.
  const auto outcome = app.take_finished_run();
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(*outcome);
  EXPECT_EQ(**outcome, "C:\\z.zip");
  EXPECT_FALSE(app.take_finished_run()) << "taken once";
  app.apply_events();
  EXPECT_FALSE(app.take_finished_run());
}

// Closing the window during a run: the run sees the stop at its next event, cleans up, and the
// window waits for that; a run that does not end in time is not waited for beyond the limit.
TEST_F(AppStateTest, ClosingWaitsForTheRunToStopAndCleanUpButNotBeyondItsLimit) {
  // Shared between the test and the run, since the second run goes on after its app is gone and
  // must not touch locals of the test. The flags are atomic because the two threads use them
  // without a lock.
  struct Worker {
    std::atomic<bool> started = false, cleaned_up = false;
  };
  const auto make = [&](bool heeds_the_stop, std::chrono::milliseconds wait, const std::shared_ptr<Worker>& worker) {
    auto seams = test::test_seams(desktop_.path(), worker_);
    seams.stop_wait = wait;
    // Captures by value, as the body runs after make() has returned. With heeds_the_stop false the
    // loop's condition never reaches the send, so that run does not learn of the stop and never
    // leaves the loop.
    seams.worker_body = [worker, heeds_the_stop](CollectionRun, ProgressSender sender, Language, TextTable) -> RunOutcome {
      worker->started = true;
      while (!heeds_the_stop || sender.send("copying", 0.5f)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Long enough that a closing which did not wait would return first and find cleaned_up still
      // false.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // removing what it made
      worker->cleaned_up = true;
      return fail("sending on a closed channel");
    };
    return std::make_unique<LogCollectorApp>(CreationContext{}, std::move(seams));
  };

  const auto heeding = std::make_shared<Worker>();
  // The 30 seconds are only an upper limit: the wait ends with the run, some 200 ms after it sees
  // the stop.
  auto app = make(true, std::chrono::seconds(30), heeding);
  ASSERT_TRUE(app->start_collection());
  ASSERT_TRUE(test::wait_until([&] { return heeding->started.load(); }));
  app.reset();
  EXPECT_TRUE(heeding->cleaned_up) << "the window went only after the run had cleaned up";

  const auto deaf = std::make_shared<Worker>();
  app = make(false, std::chrono::milliseconds(50), deaf);
  ASSERT_TRUE(app->start_collection());
  ASSERT_TRUE(test::wait_until([&] { return deaf->started.load(); }));
  // The limit of 50 ms passes while the run still loops, so closing returns without it.
  app.reset();
  EXPECT_FALSE(deaf->cleaned_up) << "a run that does not stop is not waited for";
}

}  // namespace
}  // namespace vkt
