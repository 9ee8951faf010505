// Arbitrary file contents as a store file: loading may give any entries
// but must never read or write outside a record. The file lives in memory
// (/dev/shm) so that millions of runs stay quick.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "store/idlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/dev/shm/tavrin-fuzz-store-" + std::to_string(getpid()) + ".dat";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  tavrin::TPasswdList list;
  list.LoadFromFile(path);
  for (int32_t i = 0; i < list.Count(); ++i) {
    list.GetName(i);
    list.GetMasterKey(i);
    list.GetSubKey(i);
  }
  list.Sort();
  return 0;
}
