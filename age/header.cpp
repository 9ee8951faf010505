// The age header, read strictly: every line as the format's grammar has it.
#include "age/header.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "age/base64.h"
#include "age/failure.h"
#include "age/hkdf.h"
#include "age/limits.h"

namespace tavrin {
namespace {

// Turns the bytes of an age header into a TAgeHeader and back, and ties the header to its file key
// with a MAC. Parsing draws lines from one TLines cursor, whose offsets also give MacEnd and Size,
// and throws at the first line that breaks the grammar or a limit. It does not check the MAC,
// since the file key must first be unwrapped from the parsed stanzas; AgeHeaderMacMatches then
// needs the same bytes. Writing and matching share MacOf, and both stop the covered bytes right
// after "---".
constexpr std::string_view kVersionPrefix = "age-encryption.org/";
constexpr size_t kBodyColumns = 64;

[[noreturn]] void Refuse(const std::string& what) { throw TAgeError(TAgeFailure::Header, "age header: " + what); }

// Reads the header's lines in turn, within its limits.
class TLines {
 public:
  TLines(const uint8_t* data, size_t n) : FData(data), FSize(n) {}
  size_t Offset() const { return FPos; }
  bool AtEnd() const { return FPos >= FSize; }
  // The next line without its line feed.
  std::string_view Next() {
    if (FPos >= kAgeMaxHeaderBytes) Refuse("longer than the limit of " + std::to_string(kAgeMaxHeaderBytes) + " bytes");
    if (FPos >= FSize) Refuse("the file ends inside the header");
    // The search reaches one byte past the line limit, so a line of exactly 4096 bytes still shows
    // its line feed, at index 4096 of a 4097-byte window.
    const size_t room = std::min(std::min(FSize, kAgeMaxHeaderBytes) - FPos, kAgeMaxLineBytes + 1);
    const void* lf = std::memchr(FData + FPos, '\n', room);
    if (lf == nullptr) {
      // A full window without a line feed means the line is too long. A smaller one was cut by the
      // header limit or by the end of the data, which the next test tells apart.
      if (room > kAgeMaxLineBytes) Refuse("a line longer than the limit of " + std::to_string(kAgeMaxLineBytes) + " bytes");
      if (FPos + room == kAgeMaxHeaderBytes) Refuse("longer than the limit of " + std::to_string(kAgeMaxHeaderBytes) + " bytes");
      Refuse("the file ends inside the header");
    }
    const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(lf) - FData);
    // The view points into the caller's bytes, so it lives only as long as they do.
    std::string_view line(reinterpret_cast<const char*>(FData + FPos), end - FPos);
    FPos = end + 1;
    return line;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// Bytes from 0x80 up fail whether char is signed (negative) or unsigned (above 0x7E).
bool IsVisible(char c) { return c >= 0x21 && c <= 0x7E; }

bool IsBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// "-> " and arguments: one or more, each of visible characters, one space apart.
std::vector<std::string> Arguments(std::string_view line) {
  std::vector<std::string> args;
  std::string_view rest = line.substr(3);
  for (;;) {
    const size_t space = rest.find(' ');
    const std::string_view arg = rest.substr(0, space);
    // Catches "-> " with nothing after it, two spaces in a row and a space at the line's end.
    if (arg.empty()) Refuse("a stanza with an empty argument");
    for (char c : arg)
      if (!IsVisible(c)) Refuse("a stanza argument with a character that is not visible ASCII");
    args.emplace_back(arg);
    if (space == std::string_view::npos) return args;
    rest = rest.substr(space + 1);
  }
}

// The MAC key comes from the file key with no salt and the info "header"; the payload key uses
// "payload", so the two differ.
void MacOf(const uint8_t* data, size_t n, const TAgeFileKey& fileKey, uint8_t mac[32]) {
  TSecretArray<32> key;
  HkdfSha256(fileKey.data(), fileKey.Size(), nullptr, 0, "header", key.data());
  crypto_auth_hmacsha256(mac, data, n, key.data());
}

}  // namespace

TAgeHeader ParseAgeHeader(const uint8_t* data, size_t n) {
  if (n == 0) Refuse("the file is empty");
  TLines lines(data, n);
  const std::string_view version = lines.Next();
  if (version.substr(0, kVersionPrefix.size()) != kVersionPrefix) Refuse("not an age file (no age-encryption.org/ line)");
  // Tested before the version, so that "v1\r" is reported as a line-ending problem and not as an
  // unknown version.
  if (!version.empty() && version.back() == '\r') Refuse("its lines end in CR LF, where the format has LF alone");
  if (version != "age-encryption.org/v1") Refuse("version \"" + std::string(version.substr(kVersionPrefix.size())) + "\" is not v1, the one this program reads");

  TAgeHeader header;
  for (;;) {
    // Taken before Next moves the cursor, because MacEnd is counted from the start of the MAC
    // line.
    const size_t lineStart = lines.Offset();
    const std::string_view line = lines.Next();
    if (line.substr(0, 3) == "---") {
      if (header.Stanzas.empty()) Refuse("no recipient stanza before the MAC");
      // 32 bytes are 256 bits, which at 6 bits a letter take 43 letters without padding.
      if (line.size() != 4 + 43 || line[3] != ' ') Refuse("the MAC line is not \"--- \" and 43 letters");
      std::vector<uint8_t> mac;
      if (!DecodeBase64Unpadded(line.substr(4), mac) || mac.size() != 32) Refuse("the MAC is not canonical base64");
      std::memcpy(header.Mac, mac.data(), 32);
      header.MacEnd = lineStart + 3;
      header.Size = lines.Offset();
      return header;
    }
    if (line.substr(0, 3) != "-> ") Refuse("a line that starts neither a stanza (\"-> \") nor the MAC (\"---\")");
    if (header.Stanzas.size() == kAgeMaxStanzas) Refuse("more than the limit of " + std::to_string(kAgeMaxStanzas) + " stanzas");
    TAgeStanza stanza;
    stanza.Args = Arguments(line);
    // Body lines of 64 letters, ended by a shorter one, which may be empty.
    std::string letters;
    // A body of 48 bytes fills one line of 64 letters, so an empty line must follow it. If that
    // line is absent, the next "-> " or "---" is read as body and refused, as '-' is not a base64
    // letter.
    for (;;) {
      const std::string_view body = lines.Next();
      if (body.size() > kBodyColumns) Refuse("a stanza body line longer than 64 columns");
      for (char c : body)
        if (!IsBase64Letter(c)) Refuse("a stanza body line with a character outside base64");
      letters += body;
      if (body.size() < kBodyColumns) break;
    }
    if (!DecodeBase64Unpadded(letters, stanza.Body)) Refuse("a stanza body that is not canonical base64");
    header.Stanzas.push_back(std::move(stanza));
  }
}

// Arguments are written as they are: each must be non-empty visible ASCII without spaces, or
// ParseAgeHeader will refuse the result.
std::string WriteAgeHeader(const std::vector<TAgeStanza>& stanzas, const TAgeFileKey& fileKey) {
  std::string text = "age-encryption.org/v1\n";
  for (const TAgeStanza& s : stanzas) {
    text += "->";
    for (const std::string& a : s.Args) text += ' ' + a;
    text += '\n';
    const std::string letters = Base64Unpadded(s.Body.data(), s.Body.size());
    // Whole lines of 64, then the short last one (empty when none is left).
    for (size_t i = 0;; i += kBodyColumns) {
      // With 64 letters, i = 0 gives a full line and i = 64 an empty one that ends the loop. An
      // empty body gives just the empty line.
      const std::string_view l = std::string_view(letters).substr(std::min(i, letters.size()), kBodyColumns);
      text += l;
      text += '\n';
      if (l.size() < kBodyColumns) break;
    }
  }
  // Added without its space before the MAC is made, to match the MacEnd that parsing finds.
  text += "---";
  uint8_t mac[32];
  MacOf(reinterpret_cast<const uint8_t*>(text.data()), text.size(), fileKey, mac);
  text += ' ' + Base64Unpadded(mac, 32) + '\n';
  return text;
}

bool AgeHeaderMacMatches(const uint8_t* data, const TAgeHeader& header, const TAgeFileKey& fileKey) {
  uint8_t mac[32];
  MacOf(data, header.MacEnd, fileKey, mac);
  // Compares in constant time and returns 0 when the two are equal.
  return crypto_verify_32(mac, header.Mac) == 0;
}

}  // namespace tavrin
