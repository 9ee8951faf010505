// Arbitrary bytes as packed text: unpacking must stay inside its input,
// and packing what comes out must unpack to the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/run_packing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string packed(reinterpret_cast<const char*>(data), size);
  const std::string text = tavrin::UnpackRuns(packed).Plain();
  if (text.find('\0') == std::string::npos && tavrin::UnpackRuns(tavrin::PackRuns(text)) != text)
    std::abort();
  return 0;
}
