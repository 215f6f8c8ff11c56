#pragma once
// The detectors: personal data that no caller named, found by its shape and then validated, in
// one pass over a piece of text (whole lines). Each span is in code units of its encoding.
//
// - e-mail: local@domain, the domain of two labels or more with an alphabetic top label; the
//   reserved domains (.invalid, .example, .test, .localhost, example.com/.net/.org) stay.
// - IPv4: four dotted numbers standing alone (a longer dotted run is a version) outside the
//   ranges that stay (see addresses.h).
// - IPv6: validated RFC 4291 text between non-identifier characters (so not std::vector or a
//   time), global unicast only; a zone ("%12") is left as it is.
// - MAC: exactly six two-digit hex groups with one separator (':' or '-'), not inside a longer
//   run of hex; the span is the device half (the last three octets), the vendor half stays.
//   All-zero and broadcast addresses stay.
// - DUID: ten or more two-digit hex groups joined by '-' or ':'; its type (the first two octets)
//   stays.
// - SID: the machine or domain part a-b-c of S-1-5-21-a-b-c[-RID]; the RID and well-known SIDs
//   stay.
#include <string_view>
#include <vector>

#include "privacy/kinds.h"
#include "privacy/literal_matcher.h"
#include "privacy/text_units.h"

namespace vkt::privacy {

// Appends what the detectors find in `text`, each span tagged with its Kind, in the order found
// (not sorted; spans may overlap, as an IPv4 tail inside an IPv6 address).
template <class Units>
void detect(const Units& text, std::vector<Span>& out);

extern template void detect(const Utf8Units&, std::vector<Span>&);
extern template void detect(const Utf16Units&, std::vector<Span>&);

// The same for a piece of bytes, spans in code units.
std::vector<Span> detect(std::string_view bytes, Encoding encoding);

}  // namespace vkt::privacy
