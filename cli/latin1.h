// The Latin-1 form of UTF-8 text, for the older clipboard type STRING.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "system/secret.h"

namespace tavrin::cli {

// The text in Latin-1, or nothing when a character lies past U+00FF (or
// the text is no UTF-8): STRING is offered only when the text fits it.
inline std::optional<TSecretString> Latin1Of(std::string_view utf8) {
  TSecretString out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace tavrin::cli
