#include "idlist.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "store/cipher_settings.h"
#include "store/platform.h"

namespace tavrin {

std::string TShortString16::Get() const {
  return std::string(Chars, Length > 16 ? 16 : Length);
}

void TShortString16::Set(const std::string& s) {
  const size_t n = s.size() > 16 ? 16 : s.size();
  std::memset(Chars, 0, sizeof Chars);
  std::memcpy(Chars, s.data(), n);
  Length = static_cast<uint8_t>(n);
}

bool TPasswdRec::operator==(const TPasswdRec& other) const {
  return Name.Get() == other.Name.Get() && MasterKey.Get() == other.MasterKey.Get() &&
         SubKey.Get() == other.SubKey.Get();
}

EInOutError::EInOutError(int code, const std::string& fileName)
    : std::runtime_error("I/O error " + std::to_string(code) + ": " + fileName),
      ErrorCode(code),
      FileName(fileName) {}

EStoreRefused::EStoreRefused(const std::string& fileName, bool cutShort)
    : std::runtime_error(cutShort ? "the store file is cut short or damaged (its length fits no whole "
                                    "number of entries): " + fileName
                                  : "the store file does not open under the store key (another key, "
                                    "or a damaged file): " + fileName),
      FileName(fileName),
      CutShort(cutShort) {}

TPasswdList::TPasswdList() : FStoreKey(StoreKey()) {}

TPasswdList::~TPasswdList() { Clear(); }

void TPasswdList::Clear() {
  FActive = -1;
  FItems.clear();
}

const TPasswdRec* TPasswdList::At(int32_t index) const {
  return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)].get() : nullptr;
}

int32_t TPasswdList::IndexOfName(const std::string& name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FItems[static_cast<size_t>(i)]->Name.Get() == name) return i;
  return -1;
}

std::string TPasswdList::GetName(int32_t index) const {
  const TPasswdRec* r = At(index);
  return r ? r->Name.Get() : std::string();
}

std::string TPasswdList::GetMasterKey(int32_t index) const {
  const TPasswdRec* r = At(index);
  return r ? r->MasterKey.Get() : std::string();
}

std::string TPasswdList::GetSubKey(int32_t index) const {
  const TPasswdRec* r = At(index);
  return r ? r->SubKey.Get() : std::string();
}

void TPasswdList::Put(const TPasswdRec& rec) {
  const TPasswdRec copy = rec;
  const std::string name = copy.Name.Get();
  for (auto& item : FItems)
    if (item->Name.Get() == name) {
      *item = copy;
      return;
    }
  FItems.push_back(std::make_unique<TPasswdRec>(copy));
}

void TPasswdList::Delete(int32_t index) {
  if (index >= 0 && index < Count()) FItems.erase(FItems.begin() + index);
}

void TPasswdList::Sort() {
  if (Count() > 1) QuickSort(0, Count() - 1);
}

void TPasswdList::QuickSort(int32_t l, int32_t r) {
  int32_t i = l, j = r;
  // The pivot is the record itself: it stays the same when exchanges move it.
  const TPasswdRec* pivot = FItems[static_cast<size_t>((l + r) / 2)].get();
  const std::string p = pivot->Name.Get();
  auto name = [this](int32_t k) { return FItems[static_cast<size_t>(k)]->Name.Get(); };
  do {
    while (CompareNames(name(i), p) < 0) ++i;
    while (CompareNames(name(j), p) > 0) --j;
    if (i <= j) {
      std::swap(FItems[static_cast<size_t>(i)], FItems[static_cast<size_t>(j)]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (l < j) QuickSort(l, j);
  if (i < r) QuickSort(i, r);
}

void TPasswdList::ToStrings(TStrings& strings) const {
  strings.BeginUpdate();
  strings.Clear();
  for (const auto& item : FItems) strings.Add(item->Name.Get());
  strings.EndUpdate();
}

std::vector<TPasswdRec> TPasswdList::Records() const {
  std::vector<TPasswdRec> records;
  records.reserve(FItems.size());
  for (const auto& item : FItems) records.push_back(*item);
  return records;
}

void TPasswdList::Assign(const std::vector<TPasswdRec>& records) {
  FItems.clear();
  for (const TPasswdRec& r : records) FItems.push_back(std::make_unique<TPasswdRec>(r));
}

void TPasswdList::Merge(const std::vector<TPasswdRec>& base, const std::vector<TPasswdRec>& ours) {
  // Nobody else changed the store: ours, as it is (an import's order too).
  if (Records() == base) {
    Assign(ours);
    return;
  }
  std::unordered_map<std::string, const TPasswdRec*> before, after;
  for (const TPasswdRec& r : base) before[r.Name.Get()] = &r;
  for (const TPasswdRec& r : ours) after[r.Name.Get()] = &r;
  bool added = false;
  for (const TPasswdRec& r : ours) {
    const auto was = before.find(r.Name.Get());
    if (was != before.end() && *was->second == r) continue;  // not ours to say
    added = added || IndexOfName(r.Name.Get()) < 0;
    Put(r);
  }
  for (const TPasswdRec& r : base) {
    if (after.count(r.Name.Get())) continue;
    const int32_t here = IndexOfName(r.Name.Get());
    // Keys another writer changed since are kept: their change is newer.
    if (here >= 0 && Items(here) == r) Delete(here);
  }
  if (added) Sort();
}

int TPasswdList::UpdateFile(const std::string& fileName, const std::function<void(TPasswdList&)>& change) {
  TStoreLock lock(fileName);
  Clear();
  LoadFromFile(fileName);
  change(*this);
  return SaveToFile(fileName);
}

int TPasswdList::SaveToFile(const std::string& fileName) {
  if (fileName.empty()) return 0;
  FCrypt.SetKey(FStoreKey);
  FCrypt.Prepare(cmEncrypt);
  const int32_t n = static_cast<int32_t>(sizeof(TPasswdRec)) * Count();
  uint8_t* buffer = FCrypt.Reserve(n);
  for (int32_t i = 0; i < Count(); ++i)
    std::memcpy(buffer + sizeof(TPasswdRec) * static_cast<size_t>(i),
                FItems[static_cast<size_t>(i)].get(), sizeof(TPasswdRec));
  FCrypt.FDataLen = n;
  const int32_t m = FCrypt.Run(true);
  int backupError = 0;
  if (FileExists(fileName)) {
    try {
      const std::vector<uint8_t> previous = ReadStoreFile(fileName, false);
      WriteFileReplacing(fileName + ".bak", previous.data(), previous.size());
    } catch (const EInOutError& e) {
      backupError = e.ErrorCode != 0 ? e.ErrorCode : -1;
    }
  }
  WriteFileReplacing(fileName, FCrypt.FBuffer.get(), static_cast<size_t>(m));
  return backupError;
}

void TPasswdList::LoadFromFile(const std::string& fileName, bool readOnly) {
  if (!FileExists(fileName)) return;
  // Read before clearing: a file that cannot be read leaves the list as it was.
  const std::vector<uint8_t> file = ReadStoreFile(fileName, !readOnly);
  if (file.size() > 0x7FFFFF00u) throw EInOutError(27, fileName);  // EFBIG: beyond any store
  // Whole records, padded to the next block: any other length lost bytes.
  const size_t whole = file.size() / sizeof(TPasswdRec) * sizeof(TPasswdRec);
  if ((whole + 7) / 8 * 8 != file.size()) throw EStoreRefused(fileName, true);
  FCrypt.SetKey(FStoreKey);
  FCrypt.Prepare(cmDecrypt);
  const auto size = static_cast<int32_t>(file.size());
  uint8_t* buffer = FCrypt.Reserve(size);
  if (size > 0) std::memcpy(buffer, file.data(), file.size());
  FCrypt.FDataLen = size;
  const size_t count = static_cast<size_t>(FCrypt.Run(true)) / sizeof(TPasswdRec);
  std::vector<TPasswdRec> records(count);
  if (count > 0) std::memcpy(records.data(), buffer, count * sizeof(TPasswdRec));
  // Under another key every length byte is noise: refuse the whole file
  // rather than load junk that the next save would write over it.
  for (const TPasswdRec& r : records)
    if (r.Name.Length > 16 || r.MasterKey.Length > 16 || r.SubKey.Length > 16)
      throw EStoreRefused(fileName);
  Clear();
  // As Put, a later record of the same name replaces the earlier's keys in
  // place, but found by hash: a large store loads in linear time.
  std::unordered_map<std::string, size_t> byName;
  byName.reserve(records.size());
  for (const TPasswdRec& r : records) {
    const auto [at, added] = byName.emplace(r.Name.Get(), FItems.size());
    if (added)
      FItems.push_back(std::make_unique<TPasswdRec>(r));
    else
      *FItems[at->second] = r;
  }
}

size_t TPasswdList::PackedBound(const char* text, size_t n) {
  // Only a 0xFF byte grows (to two); runs shrink.
  return n + static_cast<size_t>(std::count(text, text + n, '\xFF'));
}

std::string TPasswdList::PackRuns(const std::string& text) {
  std::string out(PackedBound(text.data(), text.size()), '\0');
  out.resize(PackRunsTo(text.data(), text.size(), out.data()));
  return out;
}

size_t TPasswdList::PackRunsTo(const char* p, size_t n, char* out) {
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
    // No run of 5 can start here unless the byte 4 on is the same.
    if (i + 4 >= n || p[i + 4] != c) {
      ++i;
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

std::string TPasswdList::UnpackRuns(const std::string& packed) {
  return UnpackRuns(packed.data(), packed.size());
}

std::string TPasswdList::UnpackRuns(const char* p, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n && p[i] != '\0';) {
    if (static_cast<uint8_t>(p[i]) != 0xFF) {
      // Plain bytes up to the next token or zero byte, at once.
      size_t end = i + 1;
      while (end < n && p[end] != '\0' && static_cast<uint8_t>(p[end]) != 0xFF) ++end;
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

void TPasswdList::SubKeyPass(const std::string& subKey, uint8_t mode) {
  FCrypt2.SetKey(subKey);
  FCrypt2.Prepare(mode);
  // The partial last block is cipher text too: it comes along whole.
  FCrypt2.LoadBuffer(FCrypt.FBuffer.get(), FCrypt.FDataLen, static_cast<size_t>(FCrypt.FCapacity));
  FCrypt2.Run(true);
  FCrypt.LoadBuffer(FCrypt2.FBuffer.get(), FCrypt2.FDataLen, static_cast<size_t>(FCrypt2.FCapacity));
  FCrypt.Run(true);  // still the master key's schedule
}

std::string TPasswdList::EncryptText(const std::string& text, TPayloadForm form) {
  std::string armour;
  // Packing shrinks text but for its rare 0xFF bytes: room for the rest.
  if (text.size() <= 0x7FFFFF00u) armour.reserve(TCrypt::EncodedLength(static_cast<int32_t>(text.size()) + 16));
  EncryptTo(text, form, [&armour](const char* piece, size_t n) { armour.append(piece, n); });
  return armour;
}

void TPasswdList::EncryptTo(std::string_view text, TPayloadForm form, const TCrypt::TTextSink& sink) {
  // Packed straight into the work buffer, behind the envelope's header.
  const size_t bound = PackedBound(text.data(), text.size());
  if (bound > 0x7FFFFF00u) throw std::length_error("text too large to encrypt");
  uint8_t* at = FCrypt.ReserveEnvelope(static_cast<int32_t>(bound));
  const auto length = static_cast<int32_t>(PackRunsTo(text.data(), text.size(), reinterpret_cast<char*>(at)));
  FCrypt.FTextLen = length;
  FCrypt.SealEnvelope(length, PayloadTag(form));
  FCrypt.SetKey(GetMasterKey(FActive));
  FCrypt.Prepare(cmEncrypt);
  const int32_t n = FCrypt.Run(true);
  const std::string subKey = GetSubKey(FActive);
  if (!subKey.empty()) SubKeyPass(subKey, cmDecrypt);
  FCrypt.Encode(n, sink);
}

void TPasswdList::DecryptBuffer(std::string_view armour) {
  FCrypt.SetKey(GetMasterKey(FActive));
  FCrypt.Prepare(cmDecrypt);
  FCrypt.Decode(armour);
  FCrypt.Run(true);
  const std::string subKey = GetSubKey(FActive);
  if (!subKey.empty()) SubKeyPass(subKey, cmEncrypt);
}

TPayload TPasswdList::BufferPayload() const {
  TPayload p;
  if (const int32_t n = FCrypt.TextExtent(); n > 0)
    p.Bytes = UnpackRuns(reinterpret_cast<const char*>(FCrypt.FBuffer.get()) + 16, static_cast<size_t>(n));
  p.Form = PayloadFormOfTag(FCrypt.EnvelopeTag());
  return p;
}

std::string TPasswdList::DecryptText(const std::string& armour) {
  DecryptBuffer(armour);
  return BufferPayload().Bytes;
}

TPayload TPasswdList::DecryptPayload(const std::string& armour) {
  DecryptBuffer(armour);
  return BufferPayload();
}

bool TPasswdList::IsEncrypted(std::string_view text) {
  DecryptBuffer(text.substr(0, 72));
  return FCrypt.IsValid();
}

}  // namespace tavrin
