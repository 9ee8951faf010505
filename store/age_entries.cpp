// The age entries' rules.
#include "store/age_entries.h"

#include <memory>
#include <utility>

#include "age/key_files.h"
#include "age/limits.h"
#include "age/scrypt.h"
#include "age/x25519.h"
#include "text/text_payload.h"

namespace tavrin {
namespace {

// The cast matters where char is signed: without it every UTF-8 byte from 0x80 up would be
// negative, count as below 0x20, and a name with an accent would be refused.
bool HasControls(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// The result is a view into the caller's text, so it must not outlive it. For " age1x\r\n" first
// is 1 and the last kept index 5, giving length 5 - 1 + 1 = 5. Text of blanks alone returns early,
// so the second search finds something.
std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Checks the name before it builds the record, and leaves Secret for the caller to fill.
TPasswdRec Named(std::string_view name, TEntryKind kind) {
  CheckEntryName(name);
  TPasswdRec rec{};
  rec.Name.Set(name);
  rec.Kind = kind;
  return rec;
}

}  // namespace

ENeedsProtection::ENeedsProtection()
    : std::runtime_error(
          "an age entry needs a protected store: a store of the older format holds only entries of "
          "a master key "
          "and a sub key. Protect the store first (the password page, or tavrin-cli store "
          "protect)") {}

// The limit counts bytes, not characters: a double-byte Shift-JIS character takes two, so eight of
// them fill a name.
void CheckEntryName(std::string_view sjisName) {
  if (sjisName.empty() || sjisName.size() > 16)
    throw EEntryRefused(TEntryRefusal::BadName, "an entry name has 1 to 16 bytes");
  if (NameHasControls(sjisName))
    throw EEntryRefused(TEntryRefusal::BadName,
                        "an entry name holds no control character (a line break, a tab...)");
}

TPasswdRec NewKeyPairEntry(std::string_view name) {
  TPasswdRec rec = Named(name, TEntryKind::AgeKeyPair);
  rec.Secret = TAgeX25519Identity::Generate().Encode();
  return rec;
}

// The file is judged before the name, so with both bad the file's refusal is the one reported.
TPasswdRec KeyPairEntryOfFile(std::string_view name, std::string_view identityFile) {
  std::vector<TAgeX25519Identity> ids;
  try {
    ids = ParseAgeIdentities(identityFile);
  } catch (const TAgeKeyFileError& e) {
    throw EEntryRefused(TEntryRefusal::BadIdentityFile, e.what());
  }
  if (ids.size() != 1)
    throw EEntryRefused(
        TEntryRefusal::BadIdentityFile,
        "the identity file holds " + std::to_string(ids.size()) +
            " identities, and an entry holds one: give a file of one (as age-keygen writes it)");
  TPasswdRec rec = Named(name, TEntryKind::AgeKeyPair);
  // What is kept is the identity encoded anew, not the file's text, so comments in the file do not
  // reach the store.
  rec.Secret = ids.front().Encode();
  return rec;
}

TPasswdRec KeyPairEntryOf(std::string_view name, std::string_view identity) {
  const std::optional<TAgeX25519Identity> id = TAgeX25519Identity::Parse(identity);
  if (!id)
    throw EEntryRefused(TEntryRefusal::BadIdentityFile,
                        "the key pair's identity is not an age identity (AGE-SECRET-KEY-1...)");
  TPasswdRec rec = Named(name, TEntryKind::AgeKeyPair);
  rec.Secret = id->Encode();
  return rec;
}

// The passphrase is kept byte for byte, with no trimming: a space at either end is part of it.
TPasswdRec PassphraseEntry(std::string_view name, std::string_view passphrase) {
  if (passphrase.empty())
    throw EEntryRefused(TEntryRefusal::BadPassphrase, "the passphrase is empty");
  if (passphrase.size() > kAgePassphraseMost)
    throw EEntryRefused(
        TEntryRefusal::BadPassphrase,
        "the passphrase is longer than " + std::to_string(kAgePassphraseMost) + " bytes");
  if (!IsUtf8(passphrase))
    throw EEntryRefused(TEntryRefusal::BadPassphrase, "the passphrase is not valid UTF-8 text");
  TPasswdRec rec = Named(name, TEntryKind::AgePassphrase);
  rec.Secret = TSecretString(passphrase);
  return rec;
}

// An empty result means either another kind of entry or a secret that does not parse; the caller
// cannot tell which.
std::string PublicKeyOf(const TPasswdRec& entry) {
  if (entry.Kind != TEntryKind::AgeKeyPair) return {};
  const std::optional<TAgeX25519Identity> id = TAgeX25519Identity::Parse(entry.Secret.View());
  return id ? id->Recipient().Encode() : std::string();
}

// An empty name has to pass, as RecipientKeyError checks a key without one.
std::string CheckedRecipientName(std::string_view name) {
  if (name.size() > kRecipientNameMost)
    throw EEntryRefused(
        TEntryRefusal::BadRecipientName,
        "a recipient's name has at most " + std::to_string(kRecipientNameMost) + " bytes");
  if (!IsUtf8(name))
    throw EEntryRefused(TEntryRefusal::BadRecipientName,
                        "a recipient's name is not valid UTF-8 text");
  if (HasControls(name))
    throw EEntryRefused(TEntryRefusal::BadRecipientName,
                        "a recipient's name holds no control character (a line break, a tab...)");
  return std::string(name);
}

// The key is checked first, then the name. It is returned as Encode writes it, not as typed, which
// lets AddRecipientTo compare keys as plain strings.
TAgeRecipientEntry CheckedRecipient(std::string_view name, std::string_view key) {
  const std::string_view k = Trimmed(key);
  const std::optional<TAgeX25519Recipient> recipient = TAgeX25519Recipient::Parse(k);
  if (!recipient) {
    // 80 bytes show a whole 62-letter key and keep a long wrong paste from filling the message.
    const std::string shown(k.substr(0, 80));
    std::string why =
        k.empty() ? "no public key was given" : "\"" + shown + "\" is not an age public key";
    if (k.substr(0, 7) == "age1pq1")
      why += ": post-quantum keys are not supported";
    else if (!k.empty())
      why += " (one begins age1 and has 62 letters, the last six a checksum of the rest)";
    throw EEntryRefused(TEntryRefusal::BadKey, why);
  }
  return {CheckedRecipientName(name), recipient->Encode()};
}

// Runs the full check and drops its result, so this answer cannot differ from that of adding the
// key. Exceptions other than a refusal pass through.
std::optional<std::string> RecipientKeyError(std::string_view text) {
  try {
    CheckedRecipient({}, text);
    return std::nullopt;
  } catch (const EEntryRefused& e) {
    return std::string(e.what());
  }
}

// The names are left empty, and repeated keys are not looked for here; AddRecipientTo refuses
// those.
std::vector<TAgeRecipientEntry> RecipientsOfFile(std::string_view text) {
  std::vector<TAgeRecipientEntry> out;
  try {
    for (const TAgeX25519Recipient& r : ParseAgeRecipients(text)) out.push_back({{}, r.Encode()});
  } catch (const TAgeKeyFileError& e) {
    throw EEntryRefused(TEntryRefusal::BadKey, e.what());
  }
  return out;
}

// Every check comes before the change, so a refusal leaves the entry as it was. A key already
// there is reported as such even when the list is full.
void AddRecipientTo(TPasswdRec& entry, TAgeRecipientEntry recipient) {
  if (entry.Kind != TEntryKind::AgeKeyPair)
    throw EEntryRefused(TEntryRefusal::NotAKeyPair, "only a key pair entry has recipients");
  for (const TAgeRecipientEntry& r : entry.Recipients)
    if (r.Key == recipient.Key)
      throw EEntryRefused(TEntryRefusal::KeyThere, "the key " + r.Key + " is a recipient already" +
                                                       (r.Name.empty() ? "" : " (" + r.Name + ")"));
  if (entry.Recipients.size() >= kAgeRecipientsMost)
    throw EEntryRefused(
        TEntryRefusal::TooMany,
        "a key pair has at most " + std::to_string(kAgeRecipientsMost) + " recipients");
  entry.Recipients.push_back(std::move(recipient));
}

// Adds one entry's keys to the set. An inactive key pair still gives its identity, so text sealed
// to it can be opened; the other kinds give nothing unless active. A pair with key A and
// recipients A and B adds recipients A, B and identity A when active, identity A alone when not.
void AddEntryKeys(const TPasswdRec& entry, bool active, TEntryKeys& keys) {
  switch (entry.Kind) {
    case TEntryKind::Keys:
      if (active) {
        keys.MasterKey = TSecretString(entry.MasterKey.View());
        keys.SubKey = TSecretString(entry.SubKey.View());
      }
      return;
    case TEntryKind::AgeKeyPair: {
      std::optional<TAgeX25519Identity> id = TAgeX25519Identity::Parse(entry.Secret.View());
      if (!id) return;  // checked when made and when read: never here
      if (active) {
        // The user's own key first, so that they read back what they sent.
        const std::string own = id->Recipient().Encode();
        keys.Age.Recipients.push_back(std::make_shared<TAgeX25519Recipient>(id->Recipient()));
        // The own key may also stand in the list; skipping it keeps it from being added twice.
        for (const TAgeRecipientEntry& r : entry.Recipients)
          if (r.Key != own)
            if (std::optional<TAgeX25519Recipient> to = TAgeX25519Recipient::Parse(r.Key))
              keys.Age.Recipients.push_back(std::make_shared<TAgeX25519Recipient>(*to));
      }
      // Moved from last: the steps above still read the identity.
      keys.Age.Identities.push_back(std::make_shared<TAgeX25519Identity>(std::move(*id)));
      return;
    }
    case TEntryKind::AgePassphrase:
      if (!active) return;
      keys.Passphrase = true;
      // The age format allows a scrypt recipient only as a file's sole recipient, so no other may
      // join it.
      keys.Age.Recipients.push_back(
          std::make_shared<TAgeScryptRecipient>(entry.Secret, kAgeSealWorkFactor));
      keys.Age.Identities.push_back(std::make_shared<TAgeScryptIdentity>(entry.Secret));
      return;
  }
}

}  // namespace tavrin
