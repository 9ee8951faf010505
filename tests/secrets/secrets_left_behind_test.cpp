// Nothing of a secret text is left in freed memory: the text's road through
// sealing and opening, whole armour and armour in mail, the program's
// transform and the command line's, and the UTF-16 edge, with every block
// freed on the way searched for a marker the text holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "age/x25519.h"
#include "cli/input.h"
#include "cli/process.h"
#include "cli/text_io.h"
#include "crypt/crypt.h"
#include "text/armour_in_text.h"
#include "text/text_cipher.h"
#include "text/text_payload.h"
#include "text/transform.h"
#ifdef _WIN32
#include "support/win_support.h"
#include "ui/clipboard.h"
#endif
#include "text/encodings/utf16_convert.h"
#include "system/secret.h"
#include "secrets/freed_scan.h"

namespace tavrin {
namespace {

using namespace std::string_view_literals;

// The marker in every form the road writes it: UTF-8 (ASCII is its own
// Shift-JIS), Shift-JIS and UTF-16.
constexpr std::string_view kAscii = "Marker-of-a-secret-Q7z";
constexpr std::string_view kJapanese = "秘密の合図はここ";
constexpr std::string_view kJapaneseShiftJis = "\x94\xe9\x96\xa7\x82\xcc\x8d\x87\x90\x7d\x82\xcd\x82\xb1\x82\xb1";
const std::string kAsciiUtf16 = [] {
  std::string s;
  for (const char c : kAscii) s += {c, '\0'};
  return s;
}();
constexpr std::string_view kJapaneseUtf16 = "\xd8\x79\xc6\x5b\x6e\x30\x08\x54\xf3\x56\x6f\x30\x53\x30\x53\x30"sv;

// Blocks freed while road runs that held the marker.
size_t LeftBehind(const std::function<void()>& road) {
  testing::ArmFreedScan({kAscii, kJapanese, kJapaneseShiftJis, kAsciiUtf16, kJapaneseUtf16});
  road();
  return testing::DisarmFreedScan();
}

// A text of about n bytes: the marker again and again, in one of the forms
// the payload rule tells apart.
enum class TKind { Ascii, ShiftJis, Utf8Only };
TSecretString SecretText(TKind kind, size_t n) {
  TSecretString t;
  t.reserve(n + 64);
  while (t.size() < n) {
    switch (kind) {
      case TKind::Ascii: t += kAscii; t += " and more, "; break;
      case TKind::ShiftJis: t += kJapanese; t += "、そして "; t += kAscii; t += "\r\n"; break;
      case TKind::Utf8Only: t += kAscii; t += " \xF0\x9F\x94\x91 "; t += kJapanese; t += "\n"; break;
    }
  }
  return t;
}

struct TCase {
  const char* Name;
  TKind Kind;
  size_t Size;
};
// Small texts, and large ones that take the tables and the threads.
const TCase kCases[] = {
    {"ascii, small", TKind::Ascii, 200},           {"ascii, large", TKind::Ascii, 3 << 20},
    {"Shift-JIS, small", TKind::ShiftJis, 200},     {"Shift-JIS, large", TKind::ShiftJis, 3 << 20},
    {"UTF-8 only, small", TKind::Utf8Only, 200},    {"UTF-8 only, large", TKind::Utf8Only, 3 << 20},
};

// The scan sees what it should: a plain string's block holds the marker
// when it is freed, a secret string's never does.
TEST(FreedMemoryScan, SeesAPlainStringAndNotASecretOne) {
  EXPECT_EQ(LeftBehind([] { std::string plain(SecretText(TKind::Ascii, 100).View()); }), 1u);
  EXPECT_EQ(LeftBehind([] {
              TSecretString secret = SecretText(TKind::Ascii, 100);
              secret += secret;  // grows: the old block goes back wiped
            }),
            0u);
}

// The keys, their schedules and the engines' buffers go wiped: an entry's
// cipher made, used both ways and dropped, with the key as the marker.
TEST(SecretsLeftBehind, KeysAndTheirSchedules) {
  // The schedule a key gives, as bytes to look for.
  std::string schedule;
  {
    TCrypt engine;
    engine.SetKey(kAscii);
    engine.Prepare(cmEncrypt);
    schedule.assign(reinterpret_cast<const char*>(engine.FSubKeys), 64);
  }
  const TSecretString text = SecretText(TKind::Ascii, 1000);
  testing::ArmFreedScan({kAscii, schedule});
  {
    auto cipher = std::make_unique<TTextCipher>(kAscii, kAscii.substr(0, 17));
    const std::string armour = cipher->Encrypt(text.View());
    EXPECT_TRUE(cipher->IsEncrypted(armour));  // opens the head in the engine's own buffer
    cipher.reset();
    auto engine = std::make_unique<TCrypt>();
    engine->SetKey(kAscii);
    engine->Prepare(cmDecrypt);
    engine->LoadBuffer(reinterpret_cast<const uint8_t*>(text.data()), 64);
    engine->ReleaseBuffer();
    engine->LoadBuffer(reinterpret_cast<const uint8_t*>(text.data()), 64);
    engine->Reserve(4096);  // a larger buffer: the old one goes
  }
  EXPECT_EQ(testing::DisarmFreedScan(), 0u);
}

// Armour in mail: quoted, between lines of other text that hold the
// marker too.
std::string Mail(TTextCipher& cipher, const TSecretString& text) {
  std::string mail = "On Monday you wrote: " + std::string(kAscii) + "\r\n\r\n";
  const std::string armour = cipher.Encrypt(PayloadOfText(text));
  for (size_t at = 0; at < armour.size();) {
    const size_t end = armour.find('\n', at);
    mail += "> " + armour.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    at = end == std::string::npos ? armour.size() : end + 1;
  }
  return mail + "\r\n-- \r\n" + std::string(kAscii) + "\r\n";
}

TEST(SecretsLeftBehind, SealingAndOpeningWholeArmour) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const TSecretString text = SecretText(c.Kind, c.Size);
    TTextCipher cipher("entry-master", "entry-sub");
    std::string armour;
    const size_t sealing = LeftBehind([&] { armour = cipher.Encrypt(PayloadOfText(text)); });
    EXPECT_EQ(sealing, 0u);
    bool same = false;
    const size_t opening = LeftBehind([&] {
      TOpened opened = cipher.Open(armour);
      TSecretString back;
      same = TextOfPayload(std::move(opened.Payload), back) && back == text;
      cipher.ReleaseBuffer();
    });
    EXPECT_TRUE(same);
    EXPECT_EQ(opening, 0u);
  }
}

TEST(SecretsLeftBehind, OpeningArmourInMail) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const TSecretString text = SecretText(c.Kind, c.Size);
    TTextCipher cipher("mail-master");
    const TSecretString mail = Mail(cipher, text);
    size_t pieceCount = 0;
    bool opened = false;
    const size_t left = LeftBehind([&] {
      std::vector<TTextPiece> pieces = FindArmour(mail, cipher);
      pieceCount = pieces.size();
      const TSecretString joined = JoinPieces(std::move(pieces), [](TPayload plain) {
        TSecretString utf8;
        if (!TextOfPayload(std::move(plain), utf8)) throw std::runtime_error("no text");
        return utf8;
      });
      opened = joined.find(text) != std::string::npos;
    });
    EXPECT_EQ(pieceCount, 3u);
    EXPECT_TRUE(opened);
    EXPECT_EQ(left, 0u);
  }
}

// The one transform, as the program and the command line's watch call it:
// a copy sealed, the armour opened, armour in mail opened in place.
TEST(SecretsLeftBehind, TheProgramsTransform) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const TSecretString text = SecretText(c.Kind, c.Size);
    TTextCipher cipher("entry-master", "entry-sub");
    const TSecretString mail = Mail(cipher, text);
    TSecretString armour;
    bool sealed = false, opened = false, openedInMail = false;
    const size_t left = LeftBehind([&] {
      TUtf8Copy copy(text, true);
      TTransformResult result = Transform(cipher, copy);
      sealed = !result.Refused() && !result.Opened;
      armour = std::move(result.Text);
      TUtf8Copy back(armour, true);
      result = Transform(cipher, back);
      opened = result.Opened && result.Text == text;
      TUtf8Copy inMail(mail, true);
      result = Transform(cipher, inMail);
      openedInMail = result.Opened && result.Text.find(text) != std::string::npos;
      cipher.ReleaseBuffer();
    });
    EXPECT_TRUE(sealed && opened && openedInMail);
    EXPECT_EQ(left, 0u);
  }
}

// The same transform with age keys: the text sealed to a recipient as age
// armour, the armour opened, whole and quoted in mail.
TEST(SecretsLeftBehind, TheTransformUnderAgeKeys) {
  const TAgeX25519Identity id = TAgeX25519Identity::Generate();
  TAgeKeys keys;
  keys.Recipients.push_back(std::make_unique<TAgeX25519Recipient>(id.Recipient()));
  keys.Identities.push_back(std::make_unique<TAgeX25519Identity>(id));
  TTransformOptions options;
  options.Age = &keys;
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const TSecretString text = SecretText(c.Kind, c.Size);
    TTextCipher cipher;
    bool sealed = false, opened = false, openedInMail = false;
    const size_t left = LeftBehind([&] {
      TUtf8Copy copy(text, true);
      TTransformResult result = Transform(cipher, copy, options);
      sealed = !result.Refused() && !result.Opened;
      const TSecretString armour = std::move(result.Text);
      TUtf8Copy back(armour, true);
      result = Transform(cipher, back, options);
      opened = result.Opened && result.Text == text;
      TSecretString mail = "You wrote:\n";
      for (size_t at = 0; at < armour.size();) {
        const size_t lf = std::min(armour.find('\n', at), armour.size());
        mail += "> ";
        mail.append(armour.View().substr(at, lf - at));
        mail += "\n";
        at = lf + 1;
      }
      mail += "Thanks";
      TUtf8Copy inMail(mail, true);
      result = Transform(cipher, inMail, options);
      openedInMail = result.Opened && result.Text.find(text) != std::string::npos;
    });
    EXPECT_TRUE(sealed && opened && openedInMail);
    EXPECT_EQ(left, 0u);
  }
}

// tavrin-cli process on standard input: the same three ways, in UTF-8
// and in Shift-JIS on the terminal.
TEST(SecretsLeftBehind, TheCommandLinesProcess) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const TSecretString text = SecretText(c.Kind, c.Size);
    TTextCipher cipher("entry-master", "entry-sub");
    const TSecretString mail = Mail(cipher, text);
    for (const char* encoding : {"UTF-8", "CP932"}) {
      SCOPED_TRACE(encoding);
      if (std::string(encoding) == "CP932" && c.Kind == TKind::Utf8Only) continue;  // no such text there
      const cli::TTextIo io{encoding, encoding};
      TSecretString terminal;  // the input as the terminal's encoding has it
      ASSERT_TRUE(ConvertText(text, "UTF-8", encoding, terminal));
      TSecretString terminalMail;
      ASSERT_TRUE(ConvertText(mail, "UTF-8", encoding, terminalMail));
      bool same = false, inMail = false;
      const size_t left = LeftBehind([&] {
        const auto process = [&](TSecretString input) {
          TSecretString out;
          cli::TInput in(std::move(input));
          cli::ProcessInput(cipher, io, in, false, [&out](const char* p, size_t n) { out.append(p, n); });
          cipher.ReleaseBuffer();
          return out;
        };
        const TSecretString armour = process(terminal);
        same = process(armour) == terminal;
        inMail = process(terminalMail).find(terminal) != std::string::npos;
      });
      EXPECT_TRUE(same && inMail);
      EXPECT_EQ(left, 0u);
    }
  }
}

// The clipboard's UTF-16 both ways: written into its own memory, read back
// as a secret.
TEST(SecretsLeftBehind, TheUtf16Edge) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const TSecretString text = SecretText(c.Kind, c.Size);
    // The clipboard's memory, which its owner wipes.
    std::vector<char16_t, TWipingAllocator<char16_t>> clipboard;
    bool same = false;
    const size_t left = LeftBehind([&] {
      Utf16OfUtf8Into<char16_t>(text.View(), [&](size_t n) {
        clipboard.resize(n);
        return clipboard.data();
      });
      same = Utf8OfUtf16<TSecretString>(clipboard.data(), clipboard.size()) == text;
    });
    EXPECT_TRUE(same);
    EXPECT_EQ(left, 0u);
  }
}

#ifdef _WIN32
// The program's road through the real clipboard: the copy read, its
// transform written in its place, put back as copied (undo), and emptied
// (clearing), sealing and opening: nothing of the text is left in memory
// the program frees. The clipboard's own copy is the system's.
TEST(SecretsLeftBehind, TheClipboardsRoad) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"reader", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  ui::TClipboard clipboard(owner);
  TTextCipher cipher("entry-master", "entry-sub");
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const TSecretString text = SecretText(c.Kind, c.Size);
    ASSERT_TRUE(testing::SetClipboardText(text.Plain()));
    bool sealed = false, opened = false;
    const size_t left = LeftBehind([&] {
      for (int round = 0; round < 2; ++round) {  // sealed, then opened
        ui::TClipboardText read;
        if (!clipboard.ReadText(read, true)) return;
        TUtf8Copy copy(read.Utf8, true);
        TTransformResult done = Transform(cipher, copy);
        ui::TClipboardResult result;
        result.Text = std::move(done.Text);
        result.Decrypted = result.Private = done.Opened;
        if (!clipboard.WriteIfUnchanged(result, read)) return;
        (round == 0 ? sealed : opened) = round == 0 ? !done.Opened : result.Text == text;
        cipher.ReleaseBuffer();
      }
      const DWORD sequence = GetClipboardSequenceNumber();
      const TSecretString again = SecretText(c.Kind, c.Size);
      clipboard.ReplaceOurs(sequence, &again);
      clipboard.ReplaceOurs(GetClipboardSequenceNumber(), nullptr);
    });
    EXPECT_TRUE(sealed && opened);
    EXPECT_EQ(left, 0u);
  }
  DestroyWindow(owner);
}
#endif

}  // namespace
}  // namespace tavrin
