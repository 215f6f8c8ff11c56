// vkt-inspect for Windows: the arguments in UTF-8 and the output through the console writer,
// so any path and text reads right whatever the console's code page.
#include <string>
#include <vector>

#include "collector/archive_password.h"
#include "inspect/inspect_command.h"
#include "platform/console.h"
#include "platform/utf.h"

int wmain(int argc, wchar_t** argv) {
  using namespace vkt;
  const platform::StreamWriter out(platform::StandardStream::output);
  const platform::StreamWriter err(platform::StandardStream::error);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(platform::to_utf8(argv[i]));
  return inspect::run_inspect(arguments, archive_password(),
                              {[&](std::string_view text) { out.write(text); },
                               [&](std::string_view text) { err.write(text); }});
}
