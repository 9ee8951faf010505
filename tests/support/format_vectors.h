// The known answers of the text format (tests/data/format.txt), computed by
// an independent implementation of its rules and compiled into the tests:
// records that open with "== kind", then lines of "name value".
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::testing {

struct VectorRecord {
  std::string Kind;
  std::vector<std::pair<std::string, std::string>> Lines;

  // The value of the first line of that name; empty when there is none.
  std::string Get(const std::string& name) const {
    for (const auto& [n, v] : Lines)
      if (n == name) return v;
    return {};
  }
  std::vector<std::string> All(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : Lines)
      if (n == name) out.push_back(v);
    return out;
  }
  int Number(const std::string& name) const { return std::stoi(Get(name)); }
};

inline const char* FormatVectorText() {
  return
#include "format_vectors.inc"
      ;
}

inline std::vector<VectorRecord> FormatVectors(const std::string& kind) {
  std::vector<VectorRecord> all;
  std::istringstream in(FormatVectorText());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("== ", 0) == 0) {
      all.push_back({line.substr(3), {}});
      continue;
    }
    if (all.empty()) continue;
    const size_t space = line.find(' ');
    all.back().Lines.emplace_back(line.substr(0, space),
                                  space == std::string::npos ? "" : line.substr(space + 1));
  }
  std::vector<VectorRecord> out;
  for (auto& r : all)
    if (r.Kind == kind) out.push_back(std::move(r));
  return out;
}

inline std::string HexText(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline std::string ToHex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    const auto b = static_cast<const uint8_t*>(data)[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}
inline std::string ToHex(const std::string& s) { return ToHex(s.data(), s.size()); }

}  // namespace tavrin::testing
