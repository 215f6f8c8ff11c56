#pragma once
// The support staff's public keys ("age1…"), a build setting (VKT_SUPPORT_RECIPIENTS): with
// any, every package is sealed for them; with none, packages are the password-protected ZIP
// alone.
#include <string>
#include <vector>

namespace vkt {

std::vector<std::string> support_recipients();

}  // namespace vkt
