// Arbitrary text through the engine's opening path: decode, decrypt,
// check, extract. Nothing may read or write outside the work buffer. The
// same bytes sealed as a payload open again under the same key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

  static tavrin::TCrypt sealer, opener;
  const std::string key = text.substr(0, size % 19);
  sealer.FTextLen = static_cast<int32_t>(size);
  sealer.MakeEnvelope(data, static_cast<int32_t>(size));
  sealer.SetKey(key);
  sealer.Prepare(tavrin::cmEncrypt);
  std::string armour;
  sealer.Encode(sealer.Run(true), armour);
  opener.SetKey(key);
  opener.Prepare(tavrin::cmDecrypt);
  opener.Decode(armour);
  opener.Run(true);
  if (opener.IsValid() != (size > 0)) std::abort();
  opener.ExtractText(payload);
  if (payload != text) std::abort();
  return 0;
}
