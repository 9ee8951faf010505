// Process-wide inputs of the cipher engine: the two built-in keys (the
// default key and the store key), and the clock and random draws that make
// two sealings of the same text differ.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// The key an engine uses whenever it is given an empty one. Built in, and
// replaceable once at start from the settings file; never shown or logged.
const std::string& DefaultKey();
// An empty value restores the built-in key.
void SetDefaultKey(const std::string& key);

// The key store files are encrypted under; the same for its replacement.
const std::string& StoreKey();
void SetStoreKey(const std::string& key);

// Where an envelope gets its time word and random draws. Tests install a
// fixed source; the program uses the clock and a process-wide generator.
class TEnvelopeSource {
 public:
  virtual ~TEnvelopeSource() = default;
  // (seconds * 16) XOR milliseconds of the local time of day.
  virtual uint16_t TimeWord() = 0;
  // Uniform over 0..65534.
  virtual uint16_t Draw() = 0;
  // Called by every engine construction.
  virtual void Reseed() = 0;
};

TEnvelopeSource& EnvelopeSource();
// nullptr restores the clock-driven source.
void SetEnvelopeSource(TEnvelopeSource* source);

}  // namespace tavrin
