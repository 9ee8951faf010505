// The Secret Service through libsecret: each slot's secret under the
// attribute "slot" of our own schema, in the user's default keyring.
// libsecret is opened only when a keyring is asked for: linked, it and
// GLib cost every run of the command line 3.5 MB and a few milliseconds.
#include <dlfcn.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "system/keyring.h"

namespace tavrin {

namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.tavrin.StoreSlot";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "slot";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// The service stores text: the secret goes as hex.
TSecretString HexOf(const TSecretBytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  TSecretString out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::optional<TSecretBytes> BytesOfHex(const char* hex) {
  auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  TSecretBytes out;
  for (const char* p = hex; *p; p += 2) {
    const int hi = value(p[0]), lo = p[1] ? value(p[1]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

// The calls used, from the library opened at run time.
struct TLibsecret {
  decltype(&secret_password_store_sync) StoreSync;
  decltype(&secret_password_lookup_sync) LookupSync;
  decltype(&secret_password_clear_sync) ClearSync;
  decltype(&secret_password_free) Free;
  decltype(&g_error_free) ErrorFree;
};

// Nothing when the library (Debian's libsecret-1-0) is not installed.
// Never closed: GLib's threads, once started, stay for the process's life.
const TLibsecret* Libsecret() {
  static const std::optional<TLibsecret> lib = []() -> std::optional<TLibsecret> {
    void* so = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!so) return std::nullopt;
    TLibsecret l{};
    auto find = [so](auto& call, const char* name) {
      call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(so, name));
      return call != nullptr;
    };
    if (!find(l.StoreSync, "secret_password_store_sync") || !find(l.LookupSync, "secret_password_lookup_sync") ||
        !find(l.ClearSync, "secret_password_clear_sync") || !find(l.Free, "secret_password_free") ||
        !find(l.ErrorFree, "g_error_free"))
      return std::nullopt;
    return l;
  }();
  return lib ? &*lib : nullptr;
}

class TSecretService final : public TKeyring {
 public:
  explicit TSecretService(const TLibsecret& lib) : FLib(lib) {}

  void Store(const std::string& id, const TSecretBytes& secret, const std::string& label) override {
    const TSecretString hex = HexOf(secret);
    GError* error = nullptr;
    if (!FLib.StoreSync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), hex.c_str(), nullptr, &error,
                                    "slot", id.c_str(), nullptr)) {
      const std::string why = error ? error->message : "no reason given";
      if (error) FLib.ErrorFree(error);
      throw std::runtime_error("the Secret Service did not keep the store's key: " + why);
    }
  }

  std::optional<TSecretBytes> Lookup(const std::string& id) override {
    GError* error = nullptr;
    gchar* hex = FLib.LookupSync(Schema(), nullptr, &error, "slot", id.c_str(), nullptr);
    if (error) FLib.ErrorFree(error);
    if (!hex) return std::nullopt;
    std::optional<TSecretBytes> secret = BytesOfHex(hex);
    FLib.Free(hex);  // wipes it
    return secret;
  }

  void Remove(const std::string& id) override {
    GError* error = nullptr;
    FLib.ClearSync(Schema(), nullptr, &error, "slot", id.c_str(), nullptr);
    if (error) FLib.ErrorFree(error);
  }

 private:
  const TLibsecret& FLib;
};

}  // namespace

// Only where a session bus is named: elsewhere D-Bus would try to start
// one, which a console or a test never wants.
TKeyring* SystemKeyring() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return nullptr;
  const TLibsecret* lib = Libsecret();
  if (!lib) return nullptr;
  static TSecretService service(*lib);
  return &service;
}

}  // namespace tavrin
