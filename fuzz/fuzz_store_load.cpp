// Arbitrary file contents as a store file: loading gives entries or a
// refusal, never a read or write outside a record; a store that loads saves
// and loads back to the same list. A protected store's magic, with no way
// given to open one, is refused as locked. The files live in memory
// (/dev/shm) so that millions of runs stay quick.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "store/cipher_settings.h"
#include "store/passwd_list.h"
#include "store/store_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/dev/shm/tavrin-fuzz-store-" + std::to_string(getpid()) + ".dat";
  if (size == 0) return 0;
  // An odd first byte: the rest is the decrypted image, sealed here under
  // the store key, so that records which decode are reached too.
  std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    tavrin::TCrypt seal;
    seal.SetKey(tavrin::StoreKey());
    seal.Prepare(tavrin::cmEncrypt);
    seal.LoadBuffer(data + 1, static_cast<int32_t>(size - 1));
    file.assign(reinterpret_cast<const char*>(seal.FBuffer.get()),
                static_cast<size_t>(seal.Run(true)));
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  tavrin::TPasswdList list;
  try {
    list.LoadFromFile(path);
  } catch (const tavrin::EStoreRefused&) {
    if (list.Count() != 0) std::abort();  // refused: nothing loaded
    return 0;
  } catch (const tavrin::EStoreLocked&) {
    // A protected store's magic: this list holds no key that opens one.
    if (list.Count() != 0) std::abort();
    return 0;
  }
  for (int32_t i = 0; i < list.Count(); ++i) {
    list.GetName(i);
    list.GetMasterKey(i);
    list.GetSubKey(i);
  }
  list.Sort();

  static const std::string again = path + ".again";
  list.SaveToFile(again);
  tavrin::TPasswdList back;
  back.LoadFromFile(again);
  if (back.Count() != list.Count()) std::abort();
  // Byte for byte, the bytes past each length too.
  const auto same = [](const tavrin::TShortString16& a, const tavrin::TShortString16& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  };
  for (int32_t i = 0; i < list.Count(); ++i) {
    const tavrin::TPasswdRec &a = back.Items(i), &b = list.Items(i);
    if (!same(a.Name, b.Name) || !same(a.MasterKey, b.MasterKey) || !same(a.SubKey, b.SubKey)) std::abort();
  }
  return 0;
}
