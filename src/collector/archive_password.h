#pragma once
// The password of every archive: a build setting (VKT_ARCHIVE_PASSWORD). It is only ever handed
// to the encryption, never printed or written.
#include <string_view>

namespace vkt {

std::string_view archive_password();

}  // namespace vkt
