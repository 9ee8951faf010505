// Texts the text road's tests share: varied bytes, and texts whose edges
// fall where the pieces of a large text meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/run_packing.h"

namespace tavrin {

inline std::string VariedText(size_t n, uint32_t seed) {
  std::string t;
  while (t.size() < n) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 8;
    if (r % 17 == 0) t.append(2 + (r >> 5) % 599, static_cast<char>('a' + (r >> 3) % 26));
    else if (r % 23 == 0) t.append(1 + (r >> 5) % 9, '\xFF');
    else t += static_cast<char>(' ' + (r >> 5) % 94);
  }
  t.resize(n);
  return t;
}

// Texts that put runs, escapes and their tails at the places where a piece
// of packed bytes can end on one thread: packing fills the first piece
// (4608 blocks and 40 bytes) but for the header's 16, the cipher takes its
// 4608 blocks.
inline std::vector<std::string> PieceEdgeTexts() {
  constexpr size_t kFirst = 4608 * 8 + 40 - 16;
  const auto varied = VariedText;
  std::vector<std::string> texts = {"", "a", "abcdefg", "abcdefgh", "abcdefghi", std::string(31, 'x') + "y",
                                    "\xFF", std::string(40, '\xFF')};
  for (size_t n : {kFirst - 41, kFirst - 40, kFirst - 1, kFirst, kFirst + 1, 2 * kFirst, 2 * kFirst + 1})
    texts.push_back(varied(n, static_cast<uint32_t>(n)));
  for (size_t before : {kFirst - 300, kFirst - 255, kFirst - 41, kFirst - 40, kFirst - 39, kFirst - 5, kFirst - 4,
                       kFirst - 3, kFirst - 1, kFirst}) {
    std::string literal = varied(before, 3);
    for (char& c : literal) c = c == '\xFF' ? '.' : c;  // exactly `before` packed bytes
    for (size_t i = 1; i < literal.size(); ++i)
      if (literal[i] == literal[i - 1]) literal[i] = literal[i] == '#' ? '%' : '#';
    texts.push_back(literal + std::string(600, 'q') + "tail");
    texts.push_back(literal + std::string(255 * 3, 'r') + "s");
    texts.push_back(literal + std::string(12, '\xFF') + "u");
    texts.push_back(literal + "vvvv" + "w");
  }
  texts.push_back(std::string(100000, 'z'));
  texts.push_back(varied(200000, 11));
  return texts;
}

}  // namespace tavrin
