// Armour where mail puts it: quoted, indented, among other lines of a text,
// found and opened in place. Portable; the program and tavrin-cli share it.
//
// A text holds armour where a run of lines, its common quote prefix (any
// mix of '>', spaces and tabs) set aside, is made of armour letters only
// and opens under the keys. Callers try the whole text first, as always
// (TTextCipher::IsEncrypted); this is for a text that is not armour whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_cipher.h"
#include "text/text_payload.h"

namespace tavrin {

struct TTextPiece {
  // The piece as it stands in the text. An armour piece runs from the start
  // of its first line (its prefix included) to the end of its last line
  // (its line break left to the text after it).
  std::string_view Text;
  bool IsArmour = false;
  TOpened Opened;  // when IsArmour
};

// The text cut into literal pieces and the armour runs among them that open
// under cipher, those opened. Empty when no armour in it opens. The pieces
// look into text; the cipher's work buffers are left released. passed,
// when given, hears now and then of the bytes [from, to) the scan has gone
// past (a caller may let a mapped file's pages of them go).
std::vector<TTextPiece> FindArmour(std::string_view text, TTextCipher& cipher,
                                   const TTextCipher::TTextPassed& passed = {});

// Whether the text holds armour FindArmour would open; nothing is opened.
bool HoldsArmour(std::string_view text, TTextCipher& cipher);

// Whether the whole text, the line breaks and blanks around it set aside,
// has the shape of armour whatever its keys: lines of armour letters only,
// the first of a length armour starts with, 12 letters a block; or an age
// armour. A watch leaves such a copy alone when it does not open.
bool HasArmourShape(std::string_view text);

// Whether any armour piece lost letters (TOpened::CutShort).
bool AnyCutShort(const std::vector<TTextPiece>& pieces);

// One text of the pieces: each armour piece replaced by armourText of its
// payload, unquoted; each literal piece by literalText of it, or as it
// stands when literalText is empty. Either function may throw to refuse.
// The pieces and the text are secrets: each wipes itself when it goes.
TSecretString JoinPieces(std::vector<TTextPiece> pieces, const std::function<TSecretString(TPayload)>& armourText,
                         const std::function<TSecretString(std::string_view)>& literalText = {});

}  // namespace tavrin
