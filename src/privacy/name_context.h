#pragma once
// Short or common names (root, admin, user) are also ordinary words and parts of other names
// (ROOT\WINEBUS, rootkit), so such a value is masked only where it stands as a name: a path
// component after Users\ or /home/, the account after DOMAIN\ (the domain or host being one of
// the run's values), or after a label such as "User: " or "Account Name:".
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "privacy/text_units.h"

namespace vkt::privacy {

// Five characters or fewer, or a word that names a role rather than a person.
bool is_short_or_common(std::string_view utf8);

// Whether [begin, end) of `text` stands as a name. `qualifiers` are the lowercase UTF-8 domain
// and host values that may stand before a backslash in DOMAIN\name.
template <class Units>
bool stands_as_name(const Units& text, std::size_t begin, std::size_t end, std::span<const std::string> qualifiers);

extern template bool stands_as_name(const Utf8Units&, std::size_t, std::size_t, std::span<const std::string>);
extern template bool stands_as_name(const Utf16Units&, std::size_t, std::size_t, std::span<const std::string>);

}  // namespace vkt::privacy
