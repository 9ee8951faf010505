// CryptProtectData for the current user: the key opens only in this
// account (on Windows; Wine's protection comes from the user's name).
#include <windows.h>
#include <wincrypt.h>

#include <stdexcept>
#include <string>

#include "system/account_protection.h"

namespace tavrin {

namespace {

// A blob the system allocated, freed on every path out; wiped first when
// it held the secret.
struct TLocalBlob {
  DATA_BLOB Blob{0, nullptr};
  bool Secret = false;
  ~TLocalBlob() {
    if (!Blob.pbData) return;
    if (Secret) SecureZeroMemory(Blob.pbData, Blob.cbData);
    LocalFree(Blob.pbData);
  }
};

DATA_BLOB BlobOf(const uint8_t* data, size_t size) {
  return {static_cast<DWORD>(size), const_cast<BYTE*>(data)};
}

class TWindowsAccount final : public TAccountProtection {
 public:
  std::vector<uint8_t> Protect(const TSecretBytes& secret, const std::vector<uint8_t>& entropy) override {
    DATA_BLOB in = BlobOf(secret.data(), secret.size()), salt = BlobOf(entropy.data(), entropy.size());
    TLocalBlob out;
    if (!CryptProtectData(&in, L"Tavrin store key", &salt, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.Blob))
      throw std::runtime_error("the Windows account's protection failed (CryptProtectData, error " +
                               std::to_string(GetLastError()) + ")");
    return std::vector<uint8_t>(out.Blob.pbData, out.Blob.pbData + out.Blob.cbData);
  }

  bool Unprotect(const std::vector<uint8_t>& blob, const std::vector<uint8_t>& entropy,
                 TSecretBytes& secret) override {
    DATA_BLOB in = BlobOf(blob.data(), blob.size()), salt = BlobOf(entropy.data(), entropy.size());
    TLocalBlob out;
    out.Secret = true;
    if (!CryptUnprotectData(&in, nullptr, &salt, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.Blob))
      return false;
    secret.assign(out.Blob.pbData, out.Blob.pbData + out.Blob.cbData);
    return true;
  }
};

}  // namespace

TAccountProtection* SystemAccountProtection() {
  static TWindowsAccount account;
  return &account;
}

}  // namespace tavrin
