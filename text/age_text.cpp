// The age format on the text road.
#include "text/age_text.h"

#include <cstring>

#include "age/armour.h"
#include "age/armour_in_text.h"
#include "age/failure.h"
#include "age/file.h"
#include "text/workers.h"

namespace tavrin {
namespace {

constexpr std::string_view kBinaryStart = "age-encryption.org/";

// substr clamps its count, so input shorter than the prefix, empty included, compares unequal and
// is never read past its end.
bool StartsBinary(std::string_view bytes) { return bytes.substr(0, kBinaryStart.size()) == kBinaryStart; }

}  // namespace

bool HoldsAgeFile(std::string_view bytes) {
  return LooksLikeAgeArmour(bytes) || StartsBinary(bytes) || HasAgeArmourLine(bytes);
}

TAgeRunParts RoadParts() {
  // The pool is looked up at each run, not when the function is made, so the result holds no
  // reference and can be copied freely.
  return [](size_t parts, const std::function<void(size_t)>& part) { RoadWorkers().Run(parts, part); };
}

TAgeOpened OpenAgeText(std::string_view bytes, const TAgeKeys& keys,
                       const std::function<std::optional<TSecretString>(std::string_view plain, std::string& why)>& textOf,
                       const std::function<void(size_t)>& passed) {
  TAgeOpened result;
  TAgeOpenOptions options;
  options.Run = RoadParts();
  options.Passed = passed;
  const std::vector<const TAgeIdentity*> ids = keys.OpenWith();
  try {
    if (StartsBinary(bytes)) {
      result.Plain = AgeOpen(TAgeBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), ids, options);
      result.Opened = result.Whole = true;
      return result;
    }
    std::optional<TAgeError> whole;
    if (LooksLikeAgeArmour(bytes)) {
      try {
        const TAgeArmour armour(bytes);  // strict, as the text stands
        result.Plain = AgeOpen(armour, ids, options);
        result.Opened = result.Whole = true;
        return result;
      } catch (const TAgeError& e) {
        // Not strict armour whole: it may yet be armour quoted in a text.
        if (e.Kind() != TAgeFailure::Armour) throw;
        // Kept in case no block turns up below, so the strict reader's reason is reported rather
        // than the general one. The copy keeps only the base class, which loses nothing here: the
        // kinds told apart by derived type are rethrown above.
        whole = e;
      }
    }
    const std::vector<TAgeArmourBlock> blocks = FindAgeArmour(bytes);
    if (blocks.empty()) {
      if (whole) throw *whole;
      result.Reason = "the input holds no age armour";
      return result;
    }
    // Each block opened, the text between left as it stands.
    TSecretString joined;
    size_t at = 0;
    for (const TAgeArmourBlock& b : blocks) {
      // One bad block refuses the whole text: pieces already opened sit in joined, which is
      // dropped, so Plain never holds half a result.
      if (b.Broken)
        throw TAgeError(TAgeFailure::Armour, "age armour: a block in the text is cut short or has a line that is "
                                             "not its letters");
      const TSecretBytes plain = AgeOpen(TAgeArmour(b.Armour), ids, RoadParts());
      std::string why;
      std::optional<TSecretString> text =
          textOf(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()), why);
      if (!text) {
        result.Reason = why;
        return result;
      }
      // Needs blocks in order and not overlapping, or the unsigned length wraps. With blocks at 10
      // to 50 and 80 to 120, the text copied is 0 to 10, 50 to 80 and, after the loop, 120 onward.
      joined.append(bytes.substr(at, b.Begin - at));
      joined.append(*text);
      at = b.End;
    }
    joined.append(bytes.substr(at));
    result.Plain.assign(joined.begin(), joined.end());
    // Set only once every block has opened; Whole stays false, which tells the caller Plain is
    // joined text.
    result.Opened = true;
  } catch (const TAgeError& e) {
    result.Plain.clear();
    result.Reason = e.what();
    result.OtherKeys = e.Kind() == TAgeFailure::NoMatch;
    // The casts see the derived error because it is caught by reference.
    result.AboveCeiling = dynamic_cast<const TAgeCeilingError*>(&e) != nullptr;
    const auto* noMatch = dynamic_cast<const TAgeNoMatchError*>(&e);
    result.Passphrase = noMatch && noMatch->Passphrase;
  }
  return result;
}

// Errors are not caught here, unlike in opening: they reach the caller, and sink may by then have
// received part of the file.
void SealAgeText(std::string_view utf8, const TAgeKeys& keys, bool binary,
                 const std::function<void(const char*, size_t)>& sink) {
  TAgeWriter::TOptions options;
  options.Armour = !binary;
  options.Run = RoadParts();
  TAgeWriter writer(keys.SealTo(), sink, options);
  writer.Write(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
  writer.Finish();
}

}  // namespace tavrin
