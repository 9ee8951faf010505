// Arbitrary bytes as packed text: unpacking must stay inside its input,
// and packing what comes out must unpack to the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "store/idlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavrin::TPasswdList;
  const std::string packed(reinterpret_cast<const char*>(data), size);
  const std::string text = TPasswdList::UnpackRuns(packed);
  if (text.find('\0') == std::string::npos &&
      TPasswdList::UnpackRuns(TPasswdList::PackRuns(text)) != text)
    std::abort();
  return 0;
}
