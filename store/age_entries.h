// The age entries' rules: a key pair made fresh or from an identity file,
// a passphrase entry, recipients checked as they are added, and the keys
// an entry gives the transform. Portable.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "store/passwd_list.h"
#include "system/secret.h"
#include "text/transform.h"

namespace tavrin {

// Named limits of an age entry, the protected store's too.
inline constexpr size_t kAgeRecipientsMost = 256;   // recipients of one key pair
inline constexpr size_t kRecipientNameMost = 64;    // bytes of a recipient's name (UTF-8)
inline constexpr size_t kAgePassphraseMost = 1024;  // bytes of a passphrase (UTF-8)

// An age entry for a store of the older format, which holds a name and
// two keys an entry and nothing else: the store must be protected first.
class ENeedsProtection : public std::runtime_error {
 public:
  ENeedsProtection();
};

// What an entry refused, for a program that words it in its own language.
enum class TEntryRefusal {
  BadName,           // an entry's name: empty, over 16 bytes, a control character
  NameInUse,         // an entry of that name is in the store
  BadKey,            // no age public key
  KeyThere,          // the key is a recipient already
  TooMany,           // more recipients than a key pair holds
  BadRecipientName,  // over kRecipientNameMost bytes, no UTF-8, a control character
  BadIdentityFile,   // no identity file of one identity
  BadPassphrase,     // empty, over kAgePassphraseMost bytes, no UTF-8
  NoSuchRecipient,   // no recipient at that index
  NotAKeyPair,       // recipients of an entry of another kind (or of none)
};

// A name, key, identity file or passphrase an entry does not take; the
// message says which and why, and never repeats a secret.
class EEntryRefused : public std::invalid_argument {
 public:
  EEntryRefused(TEntryRefusal why, const std::string& what)
      : std::invalid_argument(what), Why(why) {}
  TEntryRefusal Why;
};

// An entry name (Shift-JIS bytes): 1 to 16 bytes, no control character.
void CheckEntryName(std::string_view sjisName);

// A key pair entry of a fresh identity, of an identity file's text (as
// age's key generator writes it; it must hold one identity), of an
// identity "AGE-SECRET-KEY-1..."; a passphrase entry (UTF-8, not empty).
TPasswdRec NewKeyPairEntry(std::string_view name);
TPasswdRec KeyPairEntryOfFile(std::string_view name, std::string_view identityFile);
TPasswdRec KeyPairEntryOf(std::string_view name, std::string_view identity);
TPasswdRec PassphraseEntry(std::string_view name, std::string_view passphrase);

// A key pair's public key, "age1..."; empty for other kinds.
std::string PublicKeyOf(const TPasswdRec& entry);

// A recipient as the user gives it: the key "age1..." (either case, blank
// space around it dropped; kept as age writes it), the name at most
// kRecipientNameMost bytes of UTF-8 without control characters.
TAgeRecipientEntry CheckedRecipient(std::string_view name, std::string_view key);
std::string CheckedRecipientName(std::string_view name);
// Why text is no recipient's key, for a field checked as it is typed;
// nothing when it is one.
std::optional<std::string> RecipientKeyError(std::string_view text);
// The recipients of a recipients file's text (one key a line, '#'
// comments), unnamed; EEntryRefused (BadKey) names a line that is none.
std::vector<TAgeRecipientEntry> RecipientsOfFile(std::string_view text);
// Adds a checked recipient to a key pair: a key already among its
// recipients, or one too many, refused.
void AddRecipientTo(TPasswdRec& entry, TAgeRecipientEntry recipient);

// Adds what entry gives a copy's transform: every key pair's identity
// opens; the active entry's kind says how a text is sealed (its keys, its
// recipients and own key, or its passphrase), and an active passphrase
// opens too.
void AddEntryKeys(const TPasswdRec& entry, bool active, TEntryKeys& keys);

}  // namespace tavrin
