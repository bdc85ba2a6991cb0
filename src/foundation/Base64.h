#pragma once
// Standard Base64 (RFC 4648 alphabet, padding required, no white space): the
// one decoder of the settings file's data, the bridge's tab images and the
// update feed's keys and signatures.
#include <optional>
#include <string>
#include <string_view>

namespace velkor::Base64 {

// What the bits a last character carries beyond the data may be.
enum class Tail {
  anyBits,   // whatever they are
  zeroBits,  // zero only: the canonical form, one text per byte string
};

// `bytes` in the standard alphabet, padded.
std::string encode(std::string_view bytes);

// The bytes of `text`; none for anything but whole padded groups of the alphabet.
std::optional<std::string> decode(std::string_view text, Tail tail = Tail::anyBits);

}  // namespace velkor::Base64
