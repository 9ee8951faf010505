// Arbitrary text through armour detection and decryption, with and
// without a sub key, as the clipboard watcher would meet it.
#include <cstddef>
#include <cstdint>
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
  return 0;
}
