/*
 * Builds the table of target applications, each filed under its name in ASCII lower case, so
 * "ORVYN" is found as "orvyn".
 */
#include "collector/target_table.h"

namespace vkt {
namespace {

TargetSoftware make_target(std::string name) {
  std::string key = name;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return {key, name, name};
}

}  // namespace

TargetTable make_target_table() {
  TargetTable table;
  for (const char* name : {"Kelvorne", "ORVYN"}) {
    TargetSoftware target = make_target(name);
    // The key is copied before the target is moved from, since a pair initialises its first member
    // first.
    table.emplace(target.key, std::move(target));
  }
  return table;
}

}  // namespace vkt
