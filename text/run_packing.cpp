// The run-length packing of texts before sealing, and its reverse.
#include "text/run_packing.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "text/run_scan.h"

namespace tavrin {

namespace {

// The first i in [from, n) where p[i] is 0x00 or 0xFF; n when none is:
// eight bytes at a time, since nearly every byte of a text is neither.
size_t NextToken(const char* p, size_t from, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    for (; n - i >= 8; i += 8) {
      uint64_t x;
      std::memcpy(&x, p + i, 8);
      // The lowest byte found by each test is exact: a zero byte of x or of ~x.
      const uint64_t hit = ((x - kOnes) & ~x & kHigh) | ((~x - kOnes) & x & kHigh);
      if (hit != 0) return i + static_cast<size_t>(std::countr_zero(hit)) / 8;
    }
  }
  while (i < n && p[i] != '\0' && static_cast<uint8_t>(p[i]) != 0xFF) ++i;
  return i;
}

}  // namespace

size_t PackedBound(const char* text, size_t n) {
  // Only a 0xFF byte grows (to two); runs shrink.
  return n + static_cast<size_t>(std::count(text, text + n, '\xFF'));
}

TSecretString PackRuns(std::string_view text) {
  TSecretString out(PackedBound(text.data(), text.size()), '\0');
  out.resize(PackRunsTo(text.data(), text.size(), out.data()));
  return out;
}

size_t PackRunsTo(const char* p, size_t n, char* out) {
  char* const start = out;
  auto literals = [&out, p](size_t from, size_t to) {
    if (to > from) std::memcpy(out, p + from, to - from);
    out += to - from;
  };
  size_t literal = 0;  // start of the bytes not yet written
  for (size_t i = 0; i < n;) {
    const char c = p[i];
    if (static_cast<uint8_t>(c) == 0xFF) {
      literals(literal, i);
      *out++ = '\xFF';
      *out++ = '\0';
      literal = ++i;
      continue;
    }
    // No run of 5 can start here unless the byte 4 on is the same: the
    // bytes up to the next five the same are literals (a run shorter than
    // five among them is one as well).
    if (i + 4 >= n || p[i + 4] != c) {
      i = NextPackStop(p, i + 1, n, n);
      continue;
    }
    size_t run = 1;
    while (i + run < n && p[i + run] == c) ++run;
    if (run < 5) {
      i += run;  // written later with the bytes around them
      continue;
    }
    literals(literal, i);
    // A count is one byte: longer runs take several tokens. A tail of
    // fewer than 5 goes out byte by byte.
    i += run;
    while (run >= 5) {
      const size_t part = run > 255 ? 255 : run;
      *out++ = '\xFF';
      *out++ = static_cast<char>(part);
      *out++ = c;
      run -= part;
    }
    std::memset(out, static_cast<uint8_t>(c), run);
    out += run;
    literal = i;
  }
  literals(literal, n);
  return static_cast<size_t>(out - start);
}

size_t TRunPacker::Pack(char* out, size_t room) {
  const char* const p = FText.data();
  const size_t n = FText.size();
  size_t used = 0, literal = FAt, i = FAt;
  auto literals = [&](size_t to) {
    if (to > literal) std::memcpy(out + used, p + literal, to - literal);
    used += to - literal;
    literal = to;
  };
  // The steps are those of PackRunsTo; each writes at most 4 bytes beyond
  // the literals before it, so that the loop stops with room to spare.
  while (i < n && used + (i - literal) + 4 <= room) {
    const char c = p[i];
    if (static_cast<uint8_t>(c) == 0xFF) {
      literals(i);
      out[used++] = '\xFF';
      out[used++] = '\0';
      literal = ++i;
      continue;
    }
    if (i + 4 >= n || p[i + 4] != c) {
      // Literals, as far as the room lets the loop go.
      i = NextPackStop(p, i + 1, std::min(n, literal + room - used - 3), n);
      continue;
    }
    size_t run = 1;
    while (i + run < n && p[i + run] == c) ++run;
    if (run < 5) {
      i += run;
      continue;
    }
    literals(i);
    while (run >= 5 && used + 3 <= room) {
      const size_t part = run > 255 ? 255 : run;
      out[used++] = '\xFF';
      out[used++] = static_cast<char>(part);
      out[used++] = c;
      run -= part;
      i += part;
    }
    // Stopped inside the run: its rest is a run of its own next time.
    if (run >= 5 || used + run > room) {
      literal = i;
      break;
    }
    std::memset(out + used, static_cast<uint8_t>(c), run);
    used += run;
    i += run;
    literal = i;
  }
  literals(i);
  FAt = i;
  return used;
}

bool TRunUnpacker::Unpack(const char* p, size_t n, TSecretString& out) {
  if (FEnded) return false;
  size_t i = 0;
  if (FHeldCount > 0) {
    // The token cut at the end of the last piece: 0xFF, or 0xFF and a count.
    while (FHeldCount < 3 && i < n && !(FHeldCount == 2 && FHeld[1] == '\0')) FHeld[FHeldCount++] = p[i++];
    if (FHeldCount == 2 && FHeld[1] == '\0') {
      out += '\xFF';
    } else if (FHeldCount == 3) {
      out.append(static_cast<uint8_t>(FHeld[1]), FHeld[2]);
    } else {
      return true;
    }
    FHeldCount = 0;
  }
  while (i < n) {
    if (p[i] == '\0') {
      FEnded = true;
      return false;
    }
    if (static_cast<uint8_t>(p[i]) != 0xFF) {
      const size_t end = NextToken(p, i + 1, n);
      out.append(p + i, end - i);
      i = end;
      continue;
    }
    const size_t left = n - i;
    if (left < 2 || (p[i + 1] != '\0' && left < 3)) {
      std::memcpy(FHeld, p + i, left);
      FHeldCount = left;
      return true;
    }
    if (p[i + 1] == '\0') {
      out += '\xFF';
      i += 2;
      continue;
    }
    out.append(static_cast<uint8_t>(p[i + 1]), p[i + 2]);
    i += 3;
  }
  return true;
}

size_t UnpackedLength(const char* p, size_t n, bool& ended) {
  ended = false;
  size_t length = 0;
  for (size_t i = 0; i < n;) {
    if (p[i] == '\0') {
      ended = true;
      break;
    }
    if (static_cast<uint8_t>(p[i]) != 0xFF) {
      const size_t end = NextToken(p, i + 1, n);
      length += end - i;
      i = end;
      continue;
    }
    if (i + 1 >= n) break;
    const auto count = static_cast<uint8_t>(p[i + 1]);
    if (count != 0 && i + 2 >= n) break;
    length += count == 0 ? 1 : count;
    i += count == 0 ? 2 : 3;
  }
  return length;
}

void UnpackRunsTo(const char* p, size_t n, char* out) {
  for (size_t i = 0; i < n && p[i] != '\0';) {
    if (static_cast<uint8_t>(p[i]) != 0xFF) {
      const size_t end = NextToken(p, i + 1, n);
      std::memcpy(out, p + i, end - i);
      out += end - i;
      i = end;
      continue;
    }
    if (i + 1 >= n) break;
    const auto count = static_cast<uint8_t>(p[i + 1]);
    if (count == 0) {
      *out++ = '\xFF';
      i += 2;
      continue;
    }
    if (i + 2 >= n) break;
    std::memset(out, static_cast<uint8_t>(p[i + 2]), count);
    out += count;
    i += 3;
  }
}

TSecretString UnpackRuns(std::string_view packed) {
  return UnpackRuns(packed.data(), packed.size());
}

TSecretString UnpackRuns(const char* p, size_t n) {
  TSecretString out;
  out.reserve(n);
  for (size_t i = 0; i < n && p[i] != '\0';) {
    if (static_cast<uint8_t>(p[i]) != 0xFF) {
      // Plain bytes up to the next token or zero byte, at once.
      const size_t end = NextToken(p, i + 1, n);
      out.append(p + i, end - i);
      i = end;
      continue;
    }
    if (i + 1 >= n) break;  // cut inside a token: nothing more to take
    const auto count = static_cast<uint8_t>(p[i + 1]);
    if (count == 0) {
      out += '\xFF';
      i += 2;
      continue;
    }
    if (i + 2 >= n) break;
    out.append(count, p[i + 2]);
    i += 3;
  }
  return out;
}

}  // namespace tavrin
