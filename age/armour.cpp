// Strict armour: a fixed line length makes every group's place known, so
// the letters of any range are found without reading those before them.
#include "age/armour.h"

#include <algorithm>
#include <cstring>

#include "age/base64.h"
#include "age/failure.h"

namespace tavrin {

const std::string_view kAgeArmourBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
const std::string_view kAgeArmourEnd = "-----END AGE ENCRYPTED FILE-----";

namespace {

// These go together: 64 letters are 16 groups of 4, and each group holds 3 bytes, so 48 bytes a
// line.
constexpr size_t kLineLetters = 64;
constexpr size_t kLineBytes = 48;
constexpr size_t kGroupsPerLine = 16;
// Lines a part of the writer's work takes.
constexpr size_t kLinesPerPart = 512;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

[[noreturn]] void Refuse(const std::string& what) { throw TAgeError(TAgeFailure::Armour, "age armour: " + what); }

}  // namespace

// For empty or all-blank text i equals the size, where substr gives an empty view, and the answer
// is false.
bool LooksLikeAgeArmour(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return text.substr(i, 5) == "-----";
}

// Keeps pointers into text instead of a copy, so the text must outlive this object. Characters
// outside base64 on the lines before the last are found only by Read.
TAgeArmour::TAgeArmour(std::string_view text) : FText(text.data()) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  std::string_view armour = text.substr(first, last - first);
  if (armour.substr(0, kAgeArmourBegin.size()) != kAgeArmourBegin)
    Refuse("it does not begin with \"" + std::string(kAgeArmourBegin) + "\" (blank space alone may come before it)");
  std::string_view rest = armour.substr(kAgeArmourBegin.size());
  std::string_view eol;
  // The BEGIN line settles the line end for the whole text; a mix of LF and CR LF is refused.
  if (rest.substr(0, 2) == "\r\n") {
    eol = "\r\n";
  } else if (rest.substr(0, 1) == "\n") {
    eol = "\n";
  } else {
    Refuse("the BEGIN line does not end after its last dash");
  }
  rest = rest.substr(eol.size());
  if (rest.size() < kAgeArmourEnd.size() || rest.substr(rest.size() - kAgeArmourEnd.size()) != kAgeArmourEnd)
    Refuse("no \"" + std::string(kAgeArmourEnd) + "\" line at its end (blank space alone may come after it)");
  std::string_view body = rest.substr(0, rest.size() - kAgeArmourEnd.size());
  FLetters = body.data();
  FLineStride = kLineLetters + eol.size();
  // FSize and FGroups stay 0, and the code below can count on at least one line.
  if (body.empty()) return;  // no lines: no bytes

  // Lines of 64 letters, then a last one of 1 to 64, each ended alike.
  const size_t full = body.size() / FLineStride, rem = body.size() % FLineStride;
  // With LF the stride is 65. A body of 151 characters has 2 full lines and 21 left over: a third
  // line of 20 letters and its line end.
  size_t lastLetters = kLineLetters, lines = full;
  if (rem != 0) {
    // A remainder no longer than a line end has no room for a letter.
    if (rem <= eol.size() || body.substr(body.size() - eol.size()) != eol)
      Refuse("a line that is not 64 letters, or a last line that is empty or does not end before the END line");
    lastLetters = rem - eol.size();
    lines = full + 1;
  }
  // The last full line's end is checked here, the others' as they are read:
  // a large file's pages are then touched once, in order.
  if (rem == 0 && body.substr(body.size() - eol.size()) != eol)
    Refuse("line " + std::to_string(lines + 1) + " is not 64 letters and a line end like the BEGIN line's");
  FEol = eol;
  FLines = lines;
  if (lastLetters % 4 != 0) Refuse("its last line's letters are not whole groups of 4 (padding missing or cut)");
  // Shorter lines can add up to a length that fits; a line end among the last line's letters gives
  // them away.
  for (size_t i = 0; i < lastLetters; ++i) {
    const char c = FLetters[(lines - 1) * FLineStride + i];
    if (c == '\r' || c == '\n') Refuse("a line that is not 64 letters");
  }
  // In the example above, 2 * 16 + 20 / 4 = 37 groups; with one "=" they hold 110 bytes.
  FGroups = (lines - 1) * kGroupsPerLine + lastLetters / 4;

  // The last group: padding only there, and the bits it drops all zero.
  const char* g = Group(FGroups - 1);
  const size_t pad = g[3] != '=' ? 0 : g[2] != '=' ? 1 : 2;
  if (g[0] == '=' || g[1] == '=') Refuse("padding where letters belong");
  // "A" stands for six zero bits, so a padded group decodes like a full one, and its dropped bytes
  // show just the spare bits of the last real letter. "QQ==" gives 0x41 and 0, and passes; "QR=="
  // gives 0x41 and 0x10, and is refused.
  char letters[4] = {g[0], g[1], pad == 2 ? 'A' : g[2], pad >= 1 ? 'A' : g[3]};
  if (!GetBase64Groups(letters, 1, FLast)) Refuse("a character outside base64 on the last line");
  if ((pad == 2 && FLast[1] != 0) || (pad == 1 && FLast[2] != 0)) Refuse("its last letters are not canonical base64");
  FSize = FGroups * 3 - pad;
  // Padding ends the armour: no '=' before it.
  for (size_t i = 0; i + (pad != 0 ? 4 : 0) < lastLetters; ++i)
    if (FLetters[(lines - 1) * FLineStride + i] == '=') Refuse("padding before the end of its letters");
}

// g must be below FGroups. With LF, group 18 is the third one on the second line: 65 + 2 * 4 = 73
// characters after the first letter.
const char* TAgeArmour::Group(size_t g) const {
  return FLetters + (g / kGroupsPerLine) * FLineStride + (g % kGroupsPerLine) * 4;
}

// Gives the place of the first letter of the group that holds the byte, counted from the start of
// the text as given, leading blanks and BEGIN line included.
size_t TAgeArmour::TextOffset(size_t offset) const {
  return static_cast<size_t>(Group(offset / 3) - FText);
}

// The range must lie within Size(); it is not checked. No member is changed, so threads can read
// at once, each with its own scratch. The result points into scratch and holds until that is next
// changed.
const uint8_t* TAgeArmour::Read(size_t offset, size_t n, std::vector<uint8_t>& scratch) const {
  if (n == 0) return scratch.data();
  // Whole groups are decoded and the pointer returned skips the surplus: offset 50 with n 10
  // touches groups 16 to 19, bytes 48 to 59, and the result starts 2 bytes in.
  const size_t g0 = offset / 3, g1 = (offset + n + 2) / 3;  // the groups the range touches
  if (scratch.size() < (g1 - g0) * 3) scratch.resize((g1 - g0) * 3);
  uint8_t* out = scratch.data();
  // Line by line: a line's groups are contiguous.
  for (size_t g = g0; g < g1;) {
    const size_t line = g / kGroupsPerLine;
    // LF or CR LF, compared in place: a call a line cost more than the line.
    const char* eol = FLetters + line * FLineStride + kLineLetters;
    if (line + 1 < FLines && (eol[0] != FEol[0] || (FEol.size() == 2 && eol[1] != FEol[1])))
      Refuse("line " + std::to_string(line + 2) + " is not 64 letters and a line end like the BEGIN line's");
    // Stops short of the last group, whose padding the plain decoder is not given.
    const size_t end = std::min({g1, (line + 1) * kGroupsPerLine, FGroups - 1});
    if (end > g) {
      if (!GetBase64Groups(Group(g), end - g, out)) Refuse("a character outside base64 in line " + std::to_string(g / kGroupsPerLine + 2));
      out += (end - g) * 3;
      g = end;
    }
    // The second test matters when the range ends just before the last group: g has then reached
    // g1 and nothing more may be written.
    if (g == FGroups - 1 && g < g1) {  // the last group, read when made
      std::memcpy(out, FLast, 3);
      out += 3;
      ++g;
    }
  }
  return scratch.data() + (offset - g0 * 3);
}

// The BEGIN line goes to the sink right here, so the sink must be ready before the writer is made.
TAgeArmourWriter::TAgeArmourWriter(TSink sink, TAgeRunParts run, bool crlf, size_t batchMost)
    : FSink(std::move(sink)), FRun(std::move(run)), FEol(crlf ? "\r\n" : "\n"), FBatchMost(batchMost) {
  const std::string begin = std::string(kAgeArmourBegin) + FEol;
  FSink(begin.data(), begin.size());
}

// Writes 64 letters and the line end at line, which must have room for both. It changes no member,
// so several threads can run it on different lines.
void TAgeArmourWriter::PutLine(const uint8_t* data, char* line) const {
  PutBase64Groups(data, kGroupsPerLine, line);
  std::memcpy(line + kLineLetters, FEol.data(), FEol.size());
}

void TAgeArmourWriter::PutLines(const uint8_t* data, size_t lines) {
  const size_t stride = kLineLetters + FEol.size();
  // Sized before the parts start: each then fills its own slots and nothing moves under it. 1300
  // lines make 3 parts, the last of 276 lines.
  FText.resize(lines * stride);
  const size_t parts = (lines + kLinesPerPart - 1) / kLinesPerPart;
  RunAgeParts(FRun, parts, [&](size_t p) {
    const size_t from = p * kLinesPerPart, to = std::min(lines, from + kLinesPerPart);
    for (size_t i = from; i < to; ++i) PutLine(data + i * kLineBytes, FText.data() + i * stride);
  });
  FSink(FText.data(), FText.size());
}

uint8_t* TAgeArmourWriter::Batch(size_t n) {
  // The carried bytes go just before the new ones: every line is then 48
  // bytes in a row.
  // Room for the largest batch at once: grown, a buffer would be copied
  // and doubled.
  const size_t most = std::max(n, FBatchMost), stride = kLineLetters + FEol.size();
  // A fresh buffer instead of a grown one; the old contents are not needed, since the carried
  // bytes are in FCarry.
  if (FBytes.capacity() < kLineBytes + n) {
    TSecretBytes().swap(FBytes);
    FBytes.reserve(kLineBytes + most);
  }
  if (FBytes.size() < kLineBytes + n) FBytes.resize(kLineBytes + n);
  // With 10 bytes carried and n 100, the lines start at index 38: 110 bytes, so 2 lines and 14
  // bytes left for EndBatch to carry.
  std::memcpy(FBytes.data() + kLineBytes - FCarried, FCarry, FCarried);
  FBatchBytes = FCarried + n;
  const size_t lines = FBatchBytes / kLineBytes;
  FWritten.assign(lines, 0);
  // Switches buffers, so the text EndBatch last returned stays intact while this batch is written.
  FTurn ^= 1;
  std::string& text = FTexts[FTurn];
  if (text.capacity() < lines * stride) {
    std::string().swap(text);
    text.reserve((kLineBytes + most) / kLineBytes * stride);
  }
  text.resize(lines * stride);
  return FBytes.data() + kLineBytes;
}

// Offsets count the new bytes only. A line that starts among the carried bytes, or lies across two
// ranges, is left to EndBatch. FWritten holds whole bytes, not packed bits, so threads can mark
// neighbouring lines at once.
void TAgeArmourWriter::LinesWithin(size_t from, size_t to) {
  const size_t stride = kLineLetters + FEol.size();
  const uint8_t* start = FBytes.data() + kLineBytes - FCarried;
  const size_t first = (FCarried + from + kLineBytes - 1) / kLineBytes;
  const size_t end = std::min((FCarried + to) / kLineBytes, FWritten.size());
  for (size_t i = first; i < end; ++i) {
    PutLine(start + i * kLineBytes, FTexts[FTurn].data() + i * stride);
    FWritten[i] = 1;
  }
}

// Call it only when every LinesWithin of the batch has returned: it reads their marks and then
// replaces the carried bytes.
std::string_view TAgeArmourWriter::EndBatch() {
  const size_t stride = kLineLetters + FEol.size();
  const uint8_t* start = FBytes.data() + kLineBytes - FCarried;
  for (size_t i = 0; i < FWritten.size(); ++i)
    if (!FWritten[i]) PutLine(start + i * kLineBytes, FTexts[FTurn].data() + i * stride);
  FCarried = FBatchBytes - FWritten.size() * kLineBytes;
  std::memcpy(FCarry, start + FWritten.size() * kLineBytes, FCarried);
  return FTexts[FTurn];
}

// Completes the carried line first, then writes whole lines straight from data and carries the
// rest. With 40 carried and 110 new bytes, 8 fill the line, 96 make two more and 6 are carried.
void TAgeArmourWriter::Put(const uint8_t* data, size_t n) {
  if (FCarried > 0) {
    const size_t take = std::min(n, kLineBytes - FCarried);
    std::memcpy(FCarry + FCarried, data, take);
    FCarried += take;
    data += take;
    n -= take;
    if (FCarried < kLineBytes) return;
    PutLines(FCarry, 1);
    FCarried = 0;
  }
  const size_t lines = n / kLineBytes;
  if (lines > 0) PutLines(data, lines);
  std::memcpy(FCarry, data + lines * kLineBytes, n - lines * kLineBytes);
  FCarried = n - lines * kLineBytes;
}

// Without carried bytes no last line is written, as an empty one would be refused on reading. 20
// bytes give 6 whole groups and a padded one: 28 letters ending in one "=".
void TAgeArmourWriter::Finish() {
  std::string tail;
  if (FCarried > 0) {
    const size_t whole = FCarried / 3, rest = FCarried % 3;
    tail.resize(whole * 4);
    PutBase64Groups(FCarry, whole, tail.data());
    if (rest > 0) {
      // Zeros in place of the missing bytes keep the spare bits zero, as the reader demands.
      uint8_t last[3] = {FCarry[whole * 3], rest > 1 ? FCarry[whole * 3 + 1] : uint8_t(0), 0};
      char letters[4];
      PutBase64Groups(last, 1, letters);
      if (rest == 1) letters[2] = '=';
      letters[3] = '=';
      tail.append(letters, 4);
    }
    tail += FEol;
  }
  tail += kAgeArmourEnd;
  tail += FEol;
  FSink(tail.data(), tail.size());
  FText.clear();
  FText.shrink_to_fit();
  // Views returned by EndBatch end here.
  for (std::string& text : FTexts) std::string().swap(text);
}

}  // namespace tavrin
