// Key files: lines, '#' comments and blank lines skipped.
#include "age/key_files.h"

#include "age/limits.h"

namespace tavrin {
namespace {

// Reads the text of identity and recipients files into key objects, and writes a new identity
// file. Both parsers hand EachKeyLine a callback, which gets trimmed, numbered lines and tries
// known foreign key kinds before the real Parse, so that the error can say what was found. The
// first bad line throws, as does a file with no key, so a caller never gets a partial or empty
// list.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Calls line(number, text) for each line that is neither blank nor a
// comment, its blank space at both ends set aside.
template <class F>
void EachKeyLine(std::string_view text, std::string_view what, F line) {
  if (text.size() > kAgeMaxKeyFileBytes)
    throw TAgeKeyFileError(std::string(what) + " is larger than the limit of " + std::to_string(kAgeMaxKeyFileBytes) +
                           " bytes");
  // Counts skipped lines too, from 1, so that the number in an error is the line's place in the
  // file.
  size_t number = 0;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view l = text.substr(0, lf);
    // A last line without a line feed is still read, and a line feed at the very end adds no empty
    // line after it.
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    ++number;
    while (!l.empty() && IsBlank(l.front())) l.remove_prefix(1);
    while (!l.empty() && IsBlank(l.back())) l.remove_suffix(1);
    // Only a '#' that comes first after blank space makes a comment; one further on stays part of
    // the key text.
    if (l.empty() || l.front() == '#') continue;
    line(number, l);
  }
}

// Folds only the text to upper case, so the prefix must be given in upper case: "AGE1" matches
// "age1...", while a prefix "age1" would match nothing.
bool StartsWith(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<TAgeX25519Identity> ParseAgeIdentities(std::string_view text) {
  std::vector<TAgeX25519Identity> out;
  // Looks at the raw start of the text before EachKeyLine runs, so a large sealed file gets this
  // message and not the one about size.
  if (StartsWith(text, "AGE-ENCRYPTION.ORG/") || StartsWith(text, "-----BEGIN AGE ENCRYPTED FILE"))
    throw TAgeKeyFileError("the identity file is itself sealed with age: open it first, and give the opened file");
  EachKeyLine(text, "the identity file", [&](size_t number, std::string_view l) {
    const std::string where = "line " + std::to_string(number) + " of the identity file";
    if (StartsWith(l, "AGE-SECRET-KEY-PQ-1"))
      throw TAgeKeyFileError(where + " is a post-quantum identity (AGE-SECRET-KEY-PQ-1...), which this program does not read");
    if (StartsWith(l, "AGE-PLUGIN-"))
      throw TAgeKeyFileError(where + " is a plugin identity (AGE-PLUGIN-...), which this program does not read");
    if (StartsWith(l, "-----BEGIN") || StartsWith(l, "SSH-"))
      throw TAgeKeyFileError(where + " starts an SSH key, which this program does not read: give an age identity");
    auto id = TAgeX25519Identity::Parse(l);
    // Identity errors give the line number alone, since the line may hold a secret key.
    if (!id)
      throw TAgeKeyFileError(where + " is not an age identity (AGE-SECRET-KEY-1... with a good checksum)");
    out.push_back(std::move(*id));
  });
  if (out.empty()) throw TAgeKeyFileError("the identity file holds no identity (AGE-SECRET-KEY-1...)");
  return out;
}

std::vector<TAgeX25519Recipient> ParseAgeRecipients(std::string_view text) {
  std::vector<TAgeX25519Recipient> out;
  EachKeyLine(text, "the recipients file", [&](size_t number, std::string_view l) {
    const std::string where = "line " + std::to_string(number) + " of the recipients file";
    // Must come before the "AGE1" test below, which this prefix would also pass.
    if (StartsWith(l, "AGE1PQ1"))
      throw TAgeKeyFileError(where + " is a post-quantum recipient (age1pq1...), which this program does not seal to");
    if (StartsWith(l, "SSH-"))
      throw TAgeKeyFileError(where + " is an SSH key, which this program does not seal to: give an age recipient");
    auto r = TAgeX25519Recipient::Parse(l);
    if (!r) {
      // A recipient is public, so its text may be shown, cut to 80 characters.
      if (StartsWith(l, "AGE1"))
        throw TAgeKeyFileError(where + " (" + std::string(l.substr(0, 80)) +
                               ") is not an X25519 recipient: a plugin's, or a wrong checksum");
      throw TAgeKeyFileError(where + " is not an age recipient (age1...)");
    }
    out.push_back(*r);
  });
  if (out.empty()) throw TAgeKeyFileError("the recipients file holds no recipient (age1...)");
  return out;
}

// The result holds the secret key, hence TSecretString. ParseAgeIdentities reads it back, skipping
// the two '#' lines; `created` must hold no line feed, or what follows it would be taken for a key
// line.
TSecretString AgeIdentityFile(const TAgeX25519Identity& identity, std::string_view created) {
  TSecretString text("# created: ");
  text += created;
  text += "\n# public key: ";
  text += identity.Recipient().Encode();
  text += '\n';
  text += identity.Encode();
  text += '\n';
  return text;
}

}  // namespace tavrin
