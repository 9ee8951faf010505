// A protected store's bytes from anywhere: the header and the entries'
// plain form are parsed without reading past them, and what parses seals
// and opens back to the same. A wrong key never opens anything.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "store/protected_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrin;
  const std::vector<uint8_t> file(data, data + size);
  const TSecretBytes key(kStoreKeySize, 1);
  try {
    ParseProtectedHeader(file, "f");
    OpenProtected(file, key, "f");
    std::abort();  // no seal made by us: only the right key opens one
  } catch (const EProtectedRefused&) {
  }
  std::vector<TPasswdRec> records;
  try {
    records = DecodeEntries(TSecretBytes(data, data + size), "f");
  } catch (const EProtectedRefused&) {
    return 0;
  }
  TProtectedHeader header;
  header.Slots = {{TSlotKind::Passphrase, {1}}};
  if (OpenProtected(SealProtected(header, records, key), key, "f") != records) std::abort();
  return 0;
}
