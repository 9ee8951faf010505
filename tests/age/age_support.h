// Helpers of the age format's tests: files made by hand from stanzas, and
// a few threads for the parts the format shares out.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "age/file.h"
#include "age/header.h"
#include "age/stream.h"

namespace tavrin::testing {

// Options that write armour.
inline TAgeWriter::TOptions ArmourOptions(bool crlf = false) {
  TAgeWriter::TOptions o;
  o.Armour = true;
  o.Crlf = crlf;
  return o;
}

// The parts on three threads.
inline void OnThreads(size_t parts, const std::function<void(size_t)>& part) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < parts;) part(i);
    });
  for (auto& t : threads) t.join();
}

// A binary age file of these stanzas (wrapping fileKey, or not) with plain
// sealed under fileKey.
inline std::string SealedFile(const std::vector<TAgeStanza>& stanzas, const TAgeFileKey& fileKey,
                              std::string_view plain) {
  std::string file = WriteAgeHeader(stanzas, fileKey);
  const uint8_t nonce[kAgeNonce] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  file.append(reinterpret_cast<const char*>(nonce), kAgeNonce);
  TAgePayloadKey key;
  AgePayloadKey(fileKey, nonce, key);
  const size_t chunks = plain.empty() ? 1 : (plain.size() + kAgeChunk - 1) / kAgeChunk;
  for (size_t i = 0; i < chunks; ++i) {
    const size_t n = std::min(kAgeChunk, plain.size() - i * kAgeChunk);
    std::string sealed(n + kAgeTag, '\0');
    AgeSealChunk(key, i, i + 1 == chunks, reinterpret_cast<const uint8_t*>(plain.data()) + i * kAgeChunk, n,
                 reinterpret_cast<uint8_t*>(sealed.data()));
    file += sealed;
  }
  return file;
}

// A stanza no identity knows, of given argument and body sizes.
inline TAgeStanza Grease(size_t argBytes, size_t bodyBytes) {
  TAgeStanza s;
  s.Args = {"grease", std::string(argBytes, 'x')};
  s.Body.assign(bodyBytes, 0x5a);
  return s;
}

}  // namespace tavrin::testing
