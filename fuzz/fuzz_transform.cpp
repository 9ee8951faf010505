// Arbitrary text through armour detection, decryption and opening, with
// and without a sub key, as the clipboard watcher and the command-line
// tool would meet it; and the same text sealed: fresh armour of a text is
// recognised and opens to the text again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/text_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The default key, a master key alone, and a master and a sub key.
  static tavrin::TTextCipher ciphers[] = {tavrin::TTextCipher(), tavrin::TTextCipher("fuzz-master"),
                                          tavrin::TTextCipher("fuzz-master", "fuzz-sub")};
  const std::string text(reinterpret_cast<const char*>(data), size);
  tavrin::TTextCipher& cipher = ciphers[size % 3];
  if (cipher.IsEncrypted(text)) {
    cipher.DecryptText(text);
    cipher.Open(text);
  } else if (size % 5 == 0) {
    cipher.DecryptText(text);  // also where the envelope is not valid
    cipher.Open(text);
  }
  // Armour cannot carry a zero byte; the program never gives it one.
  std::string plain = text;
  std::replace(plain.begin(), plain.end(), '\0', '\1');
  const std::string armour = cipher.Encrypt(plain);
  // A header alone (the empty text) is never taken for armour.
  if (cipher.IsEncrypted(armour) != !plain.empty()) std::abort();
  if (cipher.DecryptText(armour) != plain) std::abort();
  return 0;
}
