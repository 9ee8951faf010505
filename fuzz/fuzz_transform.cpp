// Arbitrary text through armour detection and decryption, with and
// without a sub key, as the clipboard watcher would meet it; and the same
// text sealed: fresh armour of a text is recognised and opens to the text
// again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "store/idlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tavrin::TPasswdList list;
  static bool filled = false;
  if (!filled) {
    tavrin::TPasswdRec rec{};
    rec.Name.Set("one");
    rec.MasterKey.Set("fuzz-master");
    list.Put(rec);
    rec.Name.Set("two");
    rec.SubKey.Set("fuzz-sub");
    list.Put(rec);
    filled = true;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  list.FActive = static_cast<int32_t>(size % 3) - 1;
  if (list.IsEncrypted(text)) {
    list.DecryptText(text);
  } else if (size % 5 == 0) {
    list.DecryptText(text);  // also where the envelope is not valid
  }
  // Armour cannot carry a zero byte; the program never gives it one.
  std::string plain = text;
  std::replace(plain.begin(), plain.end(), '\0', '\1');
  const std::string armour = list.EncryptText(plain);
  // A header alone (the empty text) is never taken for armour.
  if (list.IsEncrypted(armour) != !plain.empty()) std::abort();
  if (list.DecryptText(armour) != plain) std::abort();
  return 0;
}
