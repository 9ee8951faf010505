// The age format on the text road: a text sealed to recipients as age
// armour, and age armour (whole, or quoted, indented, among other lines)
// opened under identities. The transform decides when; this does it.
// Portable.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "age/keys.h"
#include "age/parts.h"
#include "system/secret.h"

namespace tavrin {

// Whether the bytes are, or hold, an age file: armour whole (after blank
// space), a binary file, or a BEGIN line among other lines.
bool HoldsAgeFile(std::string_view bytes);

// The threads of the road, for the format's chunks and lines.
TAgeRunParts RoadParts();

// What opening gives: the plain text, or why not. A block cut short or
// broken, one that does not open, or a file whose header or payload does
// not hold: all refused alike, with the format's words.
struct TAgeOpened {
  bool Opened = false;
  bool OtherKeys = false;     // not opened: sealed to none of the keys
  bool Passphrase = false;    // not opened: sealed with a passphrase not given
  bool AboveCeiling = false;  // not opened: a work factor above the ceiling
  bool Whole = false;  // a file whole (Plain its bytes), not blocks among lines
  std::string Reason;
  // Whole: the file's plain bytes. In text: the pieces joined, each block
  // replaced by textOf its plain text.
  TSecretBytes Plain;
};

// Opens the age file bytes are (armour or binary) or hold (blocks among
// lines). textOf gives a block's plain text in the road's form for the
// text around it (nothing, with why, when it has none). passed hears of
// how much of a whole file's text is read and not needed again.
TAgeOpened OpenAgeText(std::string_view bytes, const TAgeKeys& keys,
                       const std::function<std::optional<TSecretString>(std::string_view plain, std::string& why)>& textOf,
                       const std::function<void(size_t)>& passed = {});

// The age file of text (its UTF-8) for the keys' recipients, to sink as it
// is written; armour unless binary.
void SealAgeText(std::string_view utf8, const TAgeKeys& keys, bool binary,
                 const std::function<void(const char*, size_t)>& sink);

}  // namespace tavrin
