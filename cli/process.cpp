// The process road and the commands that read standard input: encrypt,
// decrypt, detect and process.
#include "cli/process.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include "age/armour.h"
#include "age/failure.h"
#include "age/file.h"
#include "cli/std_streams.h"
#include "text/age_text.h"
#include "text/armour_in_text.h"
#include "text/transform.h"

namespace tavrin::cli {
namespace {

using TSink = TCrypt::TTextSink;

// Writes the armour of payload bytes to out, piece by piece; text with a
// zero byte is refused, as the armour cannot carry it.
void Encrypt(TTextCipher& cipher, tavrin::TPayloadForm form, std::string_view bytes, const TSink& out = WriteBytes,
             const TTextCipher::TTextPassed& passed = {}) {
  if (!EveryPiece(bytes, passed,
                  [](std::string_view p) { return p.find('\0') == std::string_view::npos; }))
    throw Failure{kError, kZeroByte};
  cipher.EncryptTo(bytes, form, out, passed);
}

void Encrypt(TTextCipher& cipher, const tavrin::TPayload& payload, const TSink& out = WriteBytes) {
  Encrypt(cipher, payload.Form, payload.Bytes, out);
}

// The payload of opened armour, or a Failure when it was cut short; with
// partial, the text its whole blocks hold, and a word that it is so.
tavrin::TPayload OpenedPayload(TTextCipher& cipher, tavrin::TOpened opened, bool partial) {
  cipher.ReleaseBuffer();  // unpacked: room for the output's conversion
  if (opened.CutShort) {
    if (!partial) throw Failure{kNotArmour, "the armoured text is cut short"};
    std::cerr << "tavrin-cli: the armoured text is cut short; only the text of its whole blocks follows\n";
  }
  return std::move(opened.Payload);
}

// The payload of armour, or a Failure when it is not armour under the keys
// or was cut short. With partial, a cut armour gives the text its whole
// blocks hold, and says so. armourRead lets the armour go once it is
// decoded, armourPassed the part of it already read.
tavrin::TPayload OpenArmour(TTextCipher& cipher, std::string_view armour, bool partial,
                            const std::function<void()>& armourRead,
                            const std::function<void(size_t)>& armourPassed = {}) {
  if (!cipher.IsEncrypted(armour))
    throw Failure{kNotArmour, "the input is not armoured text under these keys"};
  return OpenedPayload(cipher, cipher.Open(armour, armourRead, armourPassed), partial);
}

// Armour that fills a regular file, opened as it is read a piece at a time
// into one buffer: mapped, each page would cost the system more than the
// copy does, and so the input is read once. Nothing when the file does not
// begin with armour under the keys (after the line breaks it begins with,
// skip of them), or (asciiOnly) holds a byte past ASCII among the armour:
// the text road decides then.
std::optional<tavrin::TOpened> OpenFileArmour(TTextCipher& cipher, const TInput& input, bool asciiOnly,
                                              size_t skip = 0) {
  if (!input.IsFile()) return std::nullopt;
  std::optional<TTextCipher::TOpener> opener;
  const bool read = input.ReadInPieces([&](std::string_view piece) {
    if (!opener) {
      piece.remove_prefix(std::min(skip, piece.size()));
      const std::string_view firstLine = piece.substr(0, 72);
      if ((asciiOnly && !tavrin::IsAscii(firstLine)) || !cipher.IsEncrypted(firstLine)) return TInput::kStop;
      opener.emplace(cipher, input.View().size());
    }
    if (asciiOnly && !tavrin::IsAscii(piece)) return TInput::kStop;
    return opener->Put(piece.data(), piece.size()) ? TInput::kMore : TInput::kEnough;
  });
  if (!read) return std::nullopt;
  return opener->Finish();
}

// The line breaks a file begins and ends with, read without touching its
// mapping (its end with the whole last line of armour before them); false
// when there are too many to be armour's neighbours alone (the text road
// then looks at the file whole).
bool FileLineBreaks(const TInput& input, TLineBreaks& around) {
  constexpr size_t kEdge = 160;
  const size_t n = input.View().size(), edge = std::min(kEdge, n);
  char head[kEdge], tail[kEdge];
  const size_t h = input.ReadAt(0, head, edge), t = input.ReadAt(n - edge, tail, edge);
  around = LineBreaksAround(std::string_view(head, h));
  const TLineBreaks end = LineBreaksAround(std::string_view(tail, t));
  around.After = end.After;
  return around.Before.size() < h && end.After.size() + 74 < t;
}

// The text with the armour inside it opened (quoted, indented, among other
// lines), or a Failure when an armour in it was cut short; with partial,
// such an armour gives the text its whole blocks hold, and says so.
// literalText gives the text around the armour; empty: as it stands.
TSecretString OpenedInText(TTextCipher& cipher, std::vector<tavrin::TTextPiece> pieces, bool partial,
                           const TTextIo& io, const std::function<TSecretString(std::string_view)>& literalText = {}) {
  cipher.ReleaseBuffer();
  if (tavrin::AnyCutShort(pieces)) {
    if (!partial) throw Failure{kNotArmour, "the armoured text in the input is cut short"};
    std::cerr << "tavrin-cli: the armoured text in the input is cut short; only the text of its whole blocks "
                 "takes its place\n";
  }
  return tavrin::JoinPieces(
      std::move(pieces), [&io](tavrin::TPayload payload) { return io.OutputOf(std::move(payload)); }, literalText);
}

// The Shift-JIS payload of a large UTF-8 text file that is not ASCII, read
// a piece at a time and never held but as its payload: what PayloadOfText
// makes of such a text. Nothing when the text is anything else (ASCII, not
// all Shift-JIS, no UTF-8): the whole text then goes the usual road.
std::optional<TSecretString> ShiftJisOfFile(const TTextIo& io, const TInput& input) {
  if (io.Encoding.empty() || !io.AsciiIsPayload() || !input.IsFile() ||
      input.View().size() < tavrin::kShiftJisTableMin)
    return std::nullopt;
  std::optional<tavrin::TShiftJisEncoder> encoder;
  const bool read = input.ReadInPieces([&](std::string_view piece) {
    // Mostly ASCII, most likely all: mapped, it is its own payload.
    if (!encoder && tavrin::IsAscii(piece)) return TInput::kStop;
    if (!encoder) encoder.emplace(input.View().size());
    return encoder->Put(piece) ? TInput::kMore : TInput::kStop;
  });
  TSecretString sjis;
  if (!read || !encoder || !encoder->Finish(sjis)) return std::nullopt;
  return sjis;
}

// The payload the process road looks at: armour is recognised on the
// payload, as the program does; input that is no text in its encoding is
// looked at as bytes.
struct TLooked {
  TSecretString Owned;
  std::optional<tavrin::TPayload> Payload;
  std::string_view View;
  bool Kept = false;

  TLooked(const TTextIo& io, TInput& input) {
    if (auto sjis = ShiftJisOfFile(io, input)) {
      input.Release();
      Payload = tavrin::TPayload{tavrin::TPayloadForm::ShiftJis, std::move(*sjis)};
      View = Payload->Bytes;
      return;
    }
    View = input.View();
    Kept = io.KeepsBytes(View, input.Dropping());
    if (Kept) return;
    Owned = input.Take();
    Payload = io.TryPayloadOf(Owned);
    View = Payload ? std::string_view(Payload->Bytes) : std::string_view(Owned);
  }
  TLooked(const TLooked&) = delete;
  TLooked& operator=(const TLooked&) = delete;
};

bool Detect(TTextCipher& cipher, const TTextIo& io, TInput& input) {
  const TLooked looked(io, input);
  return cipher.IsEncrypted(looked.View) || tavrin::HoldsArmour(looked.View, cipher);
}

// The process road's copy: standard input in its encoding, a large file
// read in pieces where that holds less of it at once.
class TInputCopy final : public TCopy {
 public:
  TInputCopy(const TTextIo& io, TInput& input) : FIo(io), FInput(input) {}

  std::optional<TOpened> OpenAsRead(TTextCipher& cipher, TLineBreaks& around) override {
    // Armour is ASCII: in a file in UTF-8 (or raw bytes) it is its own
    // payload, and so are the line breaks around it.
    if (!FIo.AsciiIsPayload() || !FInput.IsFile() || !FileLineBreaks(FInput, around)) return std::nullopt;
    std::optional<TOpened> opened = OpenFileArmour(cipher, FInput, !FIo.Encoding.empty(), around.Before.size());
    if (opened) FInput.Release();
    return opened;
  }
  std::string_view Looked() override { return Look().View; }
  std::optional<TPayloadForm> Form() override {
    const TLooked& looked = Look();
    if (looked.Kept) return TPayloadForm::ShiftJis;
    if (looked.Payload) return looked.Payload->Form;
    return std::nullopt;
  }
  std::string NotTextReason() override {
    try {
      FIo.PayloadOf(std::move(FLooked->Owned));  // fails with the reason
    } catch (const Failure& f) {
      return f.message;
    } catch (const std::exception& e) {
      return e.what();
    }
    return "the input is no text";
  }
  TTextCipher::TTextPassed Passed() override { return Look().Kept ? FInput.Dropping() : TTextCipher::TTextPassed(); }
  void ArmourPassed(size_t n) override {
    if (Look().Kept) FInput.Passed(n);
  }
  void Release() override {
    FInput.Release();
    if (!FLooked) return;
    FLooked->Payload.reset();
    TSecretString().swap(FLooked->Owned);
  }
  bool WriteOpened(TPayload payload, const TSink& sink, std::string& why) override {
    try {
      FIo.WriteOutput(std::move(payload), sink);
      return true;
    } catch (const Failure& f) {
      why = f.message;
      return false;
    }
  }
  // The text around armour in a text that is its own payload, or no text
  // in its encoding, stays as it stands.
  bool LiteralStands() override { return Look().Kept || !Look().Payload; }
  std::optional<TSecretString> TextOf(TPayload payload, std::string& why) override {
    try {
      return FIo.OutputOf(std::move(payload));
    } catch (const Failure& f) {
      why = f.message;
      return std::nullopt;
    }
  }
  std::string_view Bytes() override { return FInput.View(); }
  std::optional<std::string_view> Utf8(std::string& why) override {
    // Looked at, the input was taken into its payload: the text is that.
    if (FLooked && !FLooked->Kept) {
      if (!FLooked->Payload) {
        why = NotTextReason();
        return std::nullopt;
      }
      if (!tavrin::TextOfPayload(*FLooked->Payload, FTextOfPayload)) {
        why = "the input is not valid text in its encoding";
        return std::nullopt;
      }
      return FTextOfPayload.View();
    }
    return FIo.Utf8Of(FInput.View(), FUtf8, why, FInput.Dropping());
  }
  bool WriteUtf8(std::string_view utf8, const TSink& sink, std::string& why) override {
    return FIo.WriteUtf8(utf8, sink, why);
  }
  std::optional<TSecretString> Utf8TextOf(std::string_view utf8, std::string& why) override {
    TSecretString text;
    if (!FIo.WriteUtf8(utf8, [&text](const char* d, size_t n) { text.append(d, n); }, why)) return std::nullopt;
    return text;
  }

 private:
  TLooked& Look() {
    if (!FLooked) FLooked.emplace(FIo, FInput);
    return *FLooked;
  }
  const TTextIo& FIo;
  TInput& FInput;
  std::optional<TLooked> FLooked;
  std::string FUtf8;  // the input converted to UTF-8, when it is not already
  TSecretString FTextOfPayload;  // the text of the payload the input was taken into
};

// How many bytes at the end of p[0, n) begin a character they do not end.
size_t CutTail(const uint8_t* p, size_t n) {
  for (size_t k = 1; k <= 3 && k <= n; ++k) {
    const uint8_t c = p[n - k];
    if ((c & 0xC0) == 0x80) continue;
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    return length > k ? k : 0;
  }
  return 0;
}

// The input sealed to the age keys, its UTF-8 a piece at a time. A file
// that is UTF-8 (or raw bytes) is read twice into one small buffer, not
// mapped: checked whole first, then sealed, so that nothing is written for
// a text that is not.
void EncryptAge(const TTextIo& io, TInput& input, const TAgeRoad& age) {
  TAgeWriter::TOptions options;
  options.Armour = !age.Binary;
  options.Run = RoadParts();
  options.BatchChunks = 8;
  constexpr size_t kPiece = 8 * tavrin::kAgeChunk;
  if (input.IsFile() && io.AsciiIsPayload()) {
    TSecretBytes buffer(kPiece);
    char* piece = reinterpret_cast<char*>(buffer.data());
    if (!io.Encoding.empty()) {
      // Pieces end before a character's first byte; the rest comes again.
      size_t at = 0;
      for (;;) {
        const size_t got = input.ReadAt(at, piece, kPiece);
        if (got == 0) break;
        const size_t end =
            at + got < input.View().size() ? got - CutTail(reinterpret_cast<const uint8_t*>(piece), got) : got;
        if (end == 0 || !tavrin::IsUtf8(std::string_view(piece, end)))
          throw Failure{kError, "the input is not valid UTF-8 text (name its encoding with --encoding, or use --raw)"};
        at += end;
      }
    }
    TAgeWriter writer(age.Keys->SealTo(), WriteBytes, options);
    for (size_t at = 0;;) {
      const size_t got = input.ReadAt(at, piece, kPiece);
      if (got == 0) break;
      writer.Write(buffer.data(), got);
      at += got;
    }
    writer.Finish();
    return;
  }
  std::string owned, why;
  const std::optional<std::string_view> utf8 = io.Utf8Of(input.View(), owned, why);
  if (!utf8) throw Failure{kError, why};
  TAgeWriter writer(age.Keys->SealTo(), WriteBytes, options);
  writer.Write(reinterpret_cast<const uint8_t*>(utf8->data()), utf8->size());
  writer.Finish();
  Wipe(owned.data(), owned.size());
}

// UTF-8 checked a chunk at a time on any thread: each chunk's characters
// whole inside it, then the ones cut at chunk edges, joined in order.
class TUtf8Chunks {
 public:
  explicit TUtf8Chunks(size_t most) : FEdges(most) {}
  bool Check(size_t i, const uint8_t* p, size_t n) {
    if (i >= FEdges.size()) return false;
    size_t head = 0;
    while (head < 3 && head < n && (p[head] & 0xC0) == 0x80) ++head;
    const size_t tail = n - head >= 1 ? CutTail(p + head, n - head) : 0;
    TEdge& e = FEdges[i];
    e.Head.assign(reinterpret_cast<const char*>(p), head);
    e.Tail.assign(reinterpret_cast<const char*>(p) + n - tail, tail);
    return tavrin::IsUtf8(std::string_view(reinterpret_cast<const char*>(p) + head, n - head - tail));
  }
  // Throws when a character cut at an edge is not whole.
  void Joined() const {
    TSecretString carry;
    for (const TEdge& e : FEdges) {
      carry += e.Head.View();
      if (!tavrin::IsUtf8(carry.View())) throw tavrin::TAgeRefusedText{0};
      carry = e.Tail;
    }
    if (!carry.empty()) throw tavrin::TAgeRefusedText{0};
  }

 private:
  struct TEdge {
    TSecretString Head, Tail;
  };
  std::vector<TEdge> FEdges;
};

// The input's age file (armour whole, binary, or blocks among lines)
// opened under the age keys, its text written in the output's encoding.
void DecryptAge(const TTextIo& io, TInput& input, const TAgeRoad& age) {
  // A whole file to raw bytes or UTF-8: read twice, holding a batch, not
  // the whole text; nothing is written unless every chunk holds.
  const std::string_view view = input.View();
  const bool binary = view.substr(0, 19) == "age-encryption.org/";
  std::optional<tavrin::TAgeArmour> armour;
  if (!binary && tavrin::LooksLikeAgeArmour(view)) {
    try {
      armour.emplace(view);
    } catch (const tavrin::TAgeError&) {
    }
  }
  if ((binary || armour) && io.AsciiIsPayload()) {
    const tavrin::TAgeBytes bytes(reinterpret_cast<const uint8_t*>(view.data()), view.size());
    const tavrin::TAgeSource& source = armour ? static_cast<const tavrin::TAgeSource&>(*armour) : bytes;
    tavrin::TAgeOpenOptions options;
    options.Run = tavrin::RoadParts();
    // Read twice: each pass lets the pages behind it go.
    size_t mark = 0;
    options.Passed = [&input, &mark](size_t n) {
      if (n < mark) mark = 0;
      input.Drop(mark, n);
      mark = n;
    };
    options.BatchChunks = 16;
    TUtf8Chunks utf8(view.size() / tavrin::kAgeChunk + 2);
    tavrin::TAgeCheck check;
    std::function<void()> joined;
    if (!io.Encoding.empty()) {
      check = [&utf8](size_t i, const uint8_t* p, size_t n) { return utf8.Check(i, p, n); };
      joined = [&utf8] { utf8.Joined(); };
    }
    try {
      tavrin::AgeOpenTo(source, age.Keys->OpenWith(), options, check, joined, WriteBytes);
    } catch (const tavrin::TAgeError& e) {
      throw Failure{kNotArmour, e.what()};
    } catch (const tavrin::TAgeRefusedText&) {
      throw Failure{kError, "the decrypted text is not valid UTF-8 (use --raw for its bytes)"};
    }
    return;
  }
  TAgeOpened opened = OpenAgeText(
      input.View(), *age.Keys,
      [&io](std::string_view plain, std::string& why) -> std::optional<TSecretString> {
        TSecretString text;
        if (!io.WriteUtf8(plain, [&text](const char* d, size_t n) { text.append(d, n); }, why)) return std::nullopt;
        return text;
      },
      [&input](size_t n) { input.Passed(n); });
  input.Release();
  if (!opened.Opened) throw Failure{kNotArmour, opened.Reason};
  const std::string_view plain(reinterpret_cast<const char*>(opened.Plain.data()), opened.Plain.size());
  std::string why;
  if (!opened.Whole)
    WriteBytes(plain.data(), plain.size());
  else if (!io.WriteUtf8(plain, WriteBytes, why))
    throw Failure{kError, why};
}

}  // namespace

void ProcessInput(TTextCipher& cipher, const TTextIo& io, TInput& input, bool partial, const TSink& out,
                  const TAgeRoad& age) {
  TInputCopy copy(io, input);
  TTransformOptions options;
  options.Age = age.Keys;
  options.AgeBinary = age.Binary;
  options.Partial = partial;
  options.Sink = out;
  options.CutShortTold = [](bool inText) {
    std::cerr << (inText ? "tavrin-cli: the armoured text in the input is cut short; only the text of its whole "
                           "blocks takes its place\n"
                         : "tavrin-cli: the armoured text is cut short; only the text of its whole blocks follows\n");
  };
  const TTransformResult result = Transform(cipher, copy, options);
  if (result.Refused())
    throw Failure{result.Refusal == TRefusal::CutShort || result.Refusal == TRefusal::Unopened ? kNotArmour : kError,
                  result.Reason};
}

int RunCryptCommand(TCryptCommand command, TTextCipher& cipher, const TTextIo& io, bool partial,
                    const TAgeRoad& age) {
  const bool sealAge = age.Keys && age.Seal && !age.Keys->Recipients.empty();
  // age files carry any byte: no zero byte refused when sealing to one.
  TInput input(command == TCryptCommand::Encrypt && !sealAge);
  // An empty text is left alone: there is nothing to hide or to open. An
  // age file of it is still made when asked for (age's own tools do).
  if (input.View().empty() && ((command == TCryptCommand::Encrypt && !sealAge) || command == TCryptCommand::Process))
    return kDone;
  if (command == TCryptCommand::Encrypt && sealAge) {
    EncryptAge(io, input, age);
  } else if (command == TCryptCommand::Decrypt && age.Keys && tavrin::HoldsAgeFile(input.View())) {
    DecryptAge(io, input, age);
  } else if (command == TCryptCommand::Detect && tavrin::HoldsAgeFile(input.View())) {
    return kDone;
  } else if (command == TCryptCommand::Encrypt) {
    if (auto sjis = ShiftJisOfFile(io, input))
      Encrypt(cipher, tavrin::TPayloadForm::ShiftJis, *sjis);
    else if (io.KeepsBytes(input.View(), input.Dropping()))
      Encrypt(cipher, tavrin::TPayloadForm::ShiftJis, input.View(), WriteBytes, input.Dropping());
    else
      Encrypt(cipher, io.PayloadOf(input.Take()));
  } else if (command == TCryptCommand::Decrypt) {
    // The decrypt command looks at the input as bytes, whatever they are.
    if (auto opened = OpenFileArmour(cipher, input, false)) {
      tavrin::TPayload payload = OpenedPayload(cipher, std::move(*opened), partial);
      input.Release();
      io.WriteOutput(std::move(payload), WriteBytes);
    } else if (cipher.IsEncrypted(input.View())) {
      io.WriteOutput(OpenArmour(
                         cipher, input.View(), partial, [&input] { input.Release(); },
                         [&input](size_t n) { input.Passed(n); }),
                     WriteBytes);
    } else {
      std::vector<tavrin::TTextPiece> pieces =
          tavrin::FindArmour(input.View(), cipher, input.Dropping());
      if (pieces.empty()) throw Failure{kNotArmour, "the input is not armoured text under these keys"};
      WriteStdout(OpenedInText(cipher, std::move(pieces), partial, io));
    }
  } else if (command == TCryptCommand::Detect) {
    return Detect(cipher, io, input) ? kDone : kNotArmour;
  } else {
    ProcessInput(cipher, io, input, partial, WriteBytes, age);
  }
  FlushStdout();
  return kDone;
}

}  // namespace tavrin::cli
