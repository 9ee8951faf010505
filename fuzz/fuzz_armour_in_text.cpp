// Arbitrary text through the search for armour among its lines: the pieces
// always tile the text, HoldsArmour agrees with FindArmour, and fresh armour
// of the same bytes, quoted behind a prefix the input chooses, is found and
// opens to those bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/armour_in_text.h"
#include "text/text_cipher.h"

namespace {

// The armour's lines behind prefix, ended by CR LF.
std::string Quote(const std::string& armour, const std::string& prefix) {
  std::string out;
  size_t at = 0;
  while (at < armour.size()) {
    size_t end = armour.find("\r\n", at);
    if (end == std::string::npos) end = armour.size();
    out += prefix + armour.substr(at, end - at) + "\r\n";
    at = end + 2;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tavrin::TTextCipher ciphers[] = {tavrin::TTextCipher(), tavrin::TTextCipher("fuzz-master"),
                                          tavrin::TTextCipher("fuzz-master", "fuzz-sub")};
  const std::string text(reinterpret_cast<const char*>(data), size);
  tavrin::TTextCipher& cipher = ciphers[size % 3];

  const std::vector<tavrin::TTextPiece> pieces = tavrin::FindArmour(text, cipher);
  if (tavrin::HoldsArmour(text, cipher) != !pieces.empty()) std::abort();
  std::string tiled;
  for (const tavrin::TTextPiece& p : pieces) {
    if (p.Text.data() != text.data() + tiled.size()) std::abort();  // in order, none lost
    tiled += p.Text;
  }
  if (!pieces.empty() && tiled != text) std::abort();
  tavrin::JoinPieces(pieces, [](tavrin::TPayload p) { return p.Bytes; });

  // Armour cannot carry a zero byte, and the armour of an empty text never opens.
  std::string plain = text;
  std::replace(plain.begin(), plain.end(), '\0', '\1');
  if (plain.empty()) return 0;
  std::string prefix;
  for (size_t i = 0; i < std::min<size_t>(size, 4); ++i) prefix += ">> \t"[data[i] % 4];
  const std::string mail = "x:\r\n" + Quote(cipher.Encrypt(plain), prefix) + "\r\nend";
  const std::vector<tavrin::TTextPiece> found = tavrin::FindArmour(mail, cipher);
  if (found.size() != 3 || !found[1].IsArmour || found[1].Opened.CutShort ||
      found[1].Opened.Payload.Bytes != plain)
    std::abort();
  return 0;
}
