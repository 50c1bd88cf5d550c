#pragma once
// Random device tokens and pairing codes, and the digest under which a token
// is kept.
#include <string>
#include <string_view>

namespace vv::sandbox {

// The build's token prefix followed by 40 random letters and digits.
std::string NewDeviceToken();
// Six random upper-case letters and digits, without the look-alikes 0 O 1 I.
std::string NewPairingCode();
// Lower-case hex SHA-256 of the token.
std::string TokenDigest(std::string_view token);
// "orv_ab…wxyz": enough to tell tokens apart in a list, useless to a thief.
std::string TokenHint(std::string_view token);

}  // namespace vv::sandbox
