// Run-length packing: known tables, pieces as the whole, every scan path
// held to the portable one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypt/builtin_keys.h"
#include "support/format_vectors.h"
#include "store/passwd_list.h"
#include "system/platform.h"
#include "text/run_packing.h"
#include "text/run_scan.h"
#include "text/encodings/shift_jis_blocks.h"
#include "text/encodings/text_bytes.h"
#include "text/text_cipher.h"
#include "text/workers.h"
#include "support/store_support.h"
#include "support/test_support.h"
#include "support/texts.h"

namespace tavrin {
namespace {

using testing::Rec;

TEST(PackRuns, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"ab", "ab"},
      {"aaaa", "aaaa"},
      {"aaaaa", "\xFF\x05" "a"},
      {std::string(7, ' '), "\xFF\x07 "},
      {"\xFF", std::string("\xFF\0", 2)},
      {"\xFF\xFF\xFF", std::string("\xFF\0\xFF\0\xFF\0", 6)},
      {std::string(255, 'x'), "\xFF\xFFx"},
      {std::string(256, 'x'), "\xFF\xFFxx"},
      {std::string(260, 'x'), "\xFF\xFFx\xFF\x05x"},
      {std::string(600, 'y') + "z", "\xFF\xFFy\xFF\xFFy\xFF\x5Ay" "z"},
  };
  for (const auto& [text, packed] : cases) {
    EXPECT_EQ(PackRuns(text), packed) << text.size();
    EXPECT_EQ(UnpackRuns(packed), text) << text.size();
  }
}

// Mostly letters, with runs of 2 to 600 and escapes now and then.

TEST(PackRuns, InPiecesAsWhole) {
  const std::vector<std::string> texts = PieceEdgeTexts();
  for (size_t t = 0; t < texts.size(); ++t) {
    const std::string& text = texts[t];
    const std::string whole = PackRuns(text).Plain();
    for (const size_t room : {4, 5, 6, 7, 13, 256, 32 << 10}) {
      if (text.size() > 50000 && room < 256) continue;
      SCOPED_TRACE("text " + std::to_string(t) + " room " + std::to_string(room));
      TRunPacker packer(text);
      std::string pieces;
      std::string out(room, '\0');
      while (!packer.Done()) {
        const size_t got = packer.Pack(out.data(), room);
        ASSERT_LE(got, room);
        if (!packer.Done()) {
          ASSERT_GE(got + 4, room);  // never more than 4 short
        }
        pieces.append(out, 0, got);
      }
      ASSERT_EQ(pieces, whole);
    }
  }
}

// Every vector form of packing's scan gives the portable form's answer, for
// stops at each lane of a vector, near both ends and none at all.
TEST(PackRuns, EveryScanPathAsPortable) {
  std::vector<std::string> texts;
  for (size_t n : {0, 1, 4, 5, 20, 36, 67, 68, 69, 200}) {
    std::string plain;
    for (size_t i = 0; i < n; ++i) plain += static_cast<char>('a' + i % 7);  // never the same 4 on
    texts.push_back(plain);
    for (size_t at = 0; at < n; ++at) {
      std::string t = plain;
      t[at] = '\xFF';
      texts.push_back(t);
      t = plain;
      t.replace(at, std::min<size_t>(5, n - at), std::min<size_t>(5, n - at), 'r');  // five the same, or a cut run
      texts.push_back(t);
      t = plain;
      if (at + 4 < n) t[at + 4] = t[at];  // the same 4 on, no run
      texts.push_back(t);
      t = plain;
      t.replace(at, n - at, n - at, '\0');  // a run on into the string's end: no look past it
      texts.push_back(t);
    }
  }
  for (const TTextPath path : {TTextPath::Sse2, TTextPath::Avx2, TTextPath::Avx512}) {
    if (!TextPathSupported(path)) continue;
    SCOPED_TRACE(TextPathName(path));
    for (const std::string& t : texts)
      for (size_t from = 0; from <= t.size(); ++from)
        for (const size_t to : {from, (from + t.size()) / 2, t.size() >= 3 ? t.size() - 3 : 0, t.size()}) {
          if (to < from) continue;
          ASSERT_EQ(NextPackStop(t.data(), from, to, t.size(), path),
                    NextPackStop(t.data(), from, to, t.size(), TTextPath::Portable))
              << "length " << t.size() << " from " << from << " to " << to;
        }
  }
}

TEST(UnpackRuns, InPiecesAsWhole) {
  std::vector<std::string> packs;
  for (const std::string& text : PieceEdgeTexts())
    if (text.size() < 50000) packs.push_back(PackRuns(text).Plain());
  // Foreign tokens, a zero byte where a token begins, cut tokens at the end.
  for (const char* odd : {"\xFF\x03z", "ab\xFF", "ab\xFF\x09", "\xFF\x09\x00more"})
    packs.push_back(odd);
  packs.push_back(std::string("ab\0cd\xFF\x07x", 9));
  packs.push_back(std::string("\xFF\0\xFF\x06\0\xFF", 7));
  for (const std::string& packed : packs) {
    const std::string whole = UnpackRuns(packed).Plain();
    for (const size_t piece : {1, 2, 3, 5, 7, 4096}) {
      TRunUnpacker unpacker;
      TSecretString text;
      for (size_t at = 0; at < packed.size(); at += piece)
        unpacker.Unpack(packed.data() + at, std::min(piece, packed.size() - at), text);
      ASSERT_EQ(text, whole) << "piece " << piece << " of " << packed.size();
    }
  }
}

TEST(UnpackRuns, ForeignTokensAndCutInput) {
  EXPECT_EQ(UnpackRuns("\xFF\x03z"), "zzz");
  EXPECT_EQ(UnpackRuns(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(UnpackRuns("ab\xFF"), "ab");
  EXPECT_EQ(UnpackRuns("ab\xFF\x09"), "ab");
  EXPECT_EQ(UnpackRuns(std::string("\xFF\0", 2)), "\xFF");
}

// Plain bytes are skipped eight at a time: a zero or a token at every
// place of a word, among bytes next to both (0x01, 0x7F, 0x80, 0xFE).
TEST(UnpackRuns, TokenAtEveryPlaceOfAWord) {
  const std::string plain = "\x01\x7F\x80\xFE" "abc\x01\xFE\x80" "defgh\x7F\x01\xFE" "ijklmnop";
  for (size_t at = 0; at <= plain.size(); ++at) {
    SCOPED_TRACE(at);
    const std::string head = plain.substr(0, at), tail = plain.substr(at);
    EXPECT_EQ(UnpackRuns(head + std::string(1, '\0') + tail), head);
    EXPECT_EQ(UnpackRuns(head + std::string("\xFF\0", 2) + tail), head + "\xFF" + tail);
    EXPECT_EQ(UnpackRuns(head + "\xFF\x06q" + tail), head + "qqqqqq" + tail);
    TRunUnpacker unpacker;
    TSecretString text;
    const std::string packed = head + "\xFF\x05q" + tail;
    unpacker.Unpack(packed.data(), packed.size(), text);
    EXPECT_EQ(text, head + "qqqqq" + tail);
  }
}

// Packing, the sub-key step and the default key against the format's
// known answers.

}  // namespace
}  // namespace tavrin
