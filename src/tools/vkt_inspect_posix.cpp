// vkt-inspect for Linux and other POSIX systems, where support back-ends run: arguments and
// output are UTF-8 bytes as they are.
#include <cstdio>
#include <string>
#include <vector>

#include "collector/archive_password.h"
#include "inspect/inspect_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto writer = [](std::FILE* stream) {
    return [stream](std::string_view text) {
      std::fwrite(text.data(), 1, text.size(), stream);
      std::fflush(stream);
    };
  };
  return vkt::inspect::run_inspect(arguments, vkt::archive_password(), {writer(stdout), writer(stderr)});
}
