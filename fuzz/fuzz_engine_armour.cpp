// Arbitrary text through the engine's opening path: decode, decrypt,
// check, extract. Nothing may read or write outside the work buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "crypt/crypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tavrin::TCrypt engine;
  const std::string text(reinterpret_cast<const char*>(data), size);
  engine.SetKey(text.substr(0, size % 17));
  engine.Prepare(tavrin::cmDecrypt);
  engine.Decode(text);
  engine.Run(true);
  std::string payload;
  if (engine.IsValid() || size % 2) engine.ExtractText(payload);
  if (engine.FDataLen > 0) {
    std::string again;
    engine.Encode(engine.FDataLen, again);
  }
  return 0;
}
