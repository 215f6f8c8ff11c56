// vkt-collect: the same collection as the window program, without a window. Prints every
// progress event as a line; exits 0 with the archive path as the last line, or 1 with the
// error text.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "collector/collection_run.h"
#include "texts/texts.h"

namespace {

void print_line(const std::string& line) {
  const std::string out = line + "\n";
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wstring_view(argv[1]) == L"--help") {
    print_line("vkt-collect: collects the VKTTools diagnostics into an encrypted archive on the desktop.");
    return 0;
  }
  auto [sender, receiver] = vkt::make_progress_channel();

  vkt::Result<std::string> outcome = vkt::fail("the collection did not finish");
  std::atomic<bool> done = false;
  std::thread worker([&, sender = sender] {
    outcome = vkt::run_worker(vkt::CollectionRun::create(), sender, vkt::choose_language(), vkt::build_text_table());
    done = true;
  });

  // Events are printed as they arrive, in the form "[fraction] text".
  const auto drain = [&] {
    while (auto event = receiver.try_receive()) {
      char fraction[32];
      snprintf(fraction, sizeof fraction, "[%.2f] ", static_cast<double>(event->progress));
      print_line(std::string(fraction).append(event->text));
    }
  };
  while (!done) {
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  worker.join();
  drain();

  if (!outcome) {
    print_line(outcome.error().text);
    return 1;
  }
  print_line(*outcome);
  return 0;
}
