#pragma once
// What the Avahi client hands over, checked before any of it is used.
#include <avahi-common/address.h>

#include <string>

namespace vv::printer {

// The numeric text of a resolved address ("192.0.2.17", "fd00::17"); ""
// when it is no IPv4 or IPv6 address. The library passes on a record whose
// address text it could not parse without saying so, and its own printing
// of such an address ends the process on an assertion.
std::string AvahiAddressText(const AvahiAddress* address);

}  // namespace vv::printer
