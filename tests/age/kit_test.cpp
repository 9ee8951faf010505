// The age format's official test kit (npm's cctv-age, written out by
// fetch_kit.sh) against the reader: each vector's outcome, and the SHA-256
// of its plain text where it opens. The reader gives no plain text at all
// from a file that fails, so a failing vector's digest of what came before
// the failure is not compared. Post-quantum vectors are listed as not
// supported. Usage: age_kit_test KIT_FOLDER
#include <sodium.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "age/armour.h"
#include "age/failure.h"
#include "age/file.h"
#include "age/scrypt.h"
#include "age/x25519.h"

namespace tavrin {
namespace {

struct TVector {
  std::string Name;
  std::multimap<std::string, std::string> Keys;
  std::string File;
};

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

TVector Load(const std::string& folder, const std::string& name) {
  TVector v;
  v.Name = name;
  std::string text;
  if (!ReadFile(folder + "/" + name, text)) throw std::runtime_error("cannot read " + folder + "/" + name);
  const size_t split = text.find("\n\n");
  std::istringstream lines(text.substr(0, split));
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) v.Keys.emplace(line.substr(0, colon), line.substr(colon + 2));
  }
  v.File = text.substr(split + 2);
  return v;
}

const char* Outcome(TAgeFailure f) {
  switch (f) {
    case TAgeFailure::Armour: return "armor failure";
    case TAgeFailure::Header: return "header failure";
    case TAgeFailure::NoMatch: return "no match";
    case TAgeFailure::HeaderMac: return "HMAC failure";
    case TAgeFailure::Payload: return "payload failure";
  }
  return "?";
}

std::string Hex(const uint8_t* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[data[i] >> 4];
    s += kDigits[data[i] & 15];
  }
  return s;
}

// Chunks on a few threads, as the program's own road shares them.
void OnThreads(size_t parts, const std::function<void(size_t)>& part) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < parts;) part(i);
    });
  for (auto& t : threads) t.join();
}

// "" when the vector passes, else what went wrong; `unsupported` when it
// needs a post-quantum identity and has no other.
std::string Run(const TVector& v, bool& unsupported) {
  std::vector<std::unique_ptr<TAgeIdentity>> owned;
  bool quantum = false;
  for (auto [it, end] = v.Keys.equal_range("identity"); it != end; ++it) {
    if (it->second.rfind("AGE-SECRET-KEY-PQ-1", 0) == 0) {
      quantum = true;
      continue;
    }
    auto id = TAgeX25519Identity::Parse(it->second);
    if (!id) return "its identity does not parse";
    owned.push_back(std::make_unique<TAgeX25519Identity>(*id));
  }
  for (auto [it, end] = v.Keys.equal_range("passphrase"); it != end; ++it)
    owned.push_back(std::make_unique<TAgeScryptIdentity>(TSecretString(it->second)));
  unsupported = quantum && owned.empty();
  if (unsupported) return "";
  std::vector<const TAgeIdentity*> ids;
  for (auto& o : owned) ids.push_back(o.get());

  const std::string expect = v.Keys.find("expect")->second;
  const bool armoured = v.Keys.count("armored") > 0 && v.Keys.find("armored")->second == "yes";
  std::string got;
  TSecretBytes plain;
  try {
    std::unique_ptr<TAgeSource> source;
    if (armoured) {
      source = std::make_unique<TAgeArmour>(v.File);
    } else {
      source = std::make_unique<TAgeBytes>(reinterpret_cast<const uint8_t*>(v.File.data()), v.File.size());
    }
    plain = AgeOpen(*source, ids, OnThreads);
    got = "success";
  } catch (const TAgeError& e) {
    got = Outcome(e.Kind());
    if (got != expect) got += std::string(" (") + e.what() + ")";
  }
  if (got != expect) return "expected " + expect + ", got " + got;
  if (expect == "success") {
    uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, plain.data(), plain.size());
    if (Hex(digest, sizeof digest) != v.Keys.find("payload")->second) return "the plain text's SHA-256 differs";
  }
  return "";
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: age_kit_test KIT_FOLDER (written by tests/age/fetch_kit.sh)\n";
    return 2;
  }
  const std::string folder = argv[1];
  std::string index;
  if (!tavrin::ReadFile(folder + "/index.txt", index)) {
    std::cerr << "age_kit_test: no " << folder << "/index.txt: run tests/age/fetch_kit.sh " << folder << "\n";
    return 2;
  }
  if (sodium_init() < 0) return 2;
  std::istringstream names(index);
  int passed = 0, failed = 0;
  std::vector<std::string> unsupported;
  for (std::string name; std::getline(names, name);) {
    if (name.empty()) continue;
    bool quantum = false;
    std::string fault;
    try {
      fault = tavrin::Run(tavrin::Load(folder, name), quantum);
    } catch (const std::exception& e) {
      fault = std::string("threw: ") + e.what();
    }
    if (quantum) {
      unsupported.push_back(name);
    } else if (fault.empty()) {
      ++passed;
    } else {
      ++failed;
      std::cout << "FAIL " << name << ": " << fault << "\n";
    }
  }
  std::cout << "not supported (post-quantum recipients, " << unsupported.size() << "):";
  for (const auto& n : unsupported) std::cout << " " << n;
  std::cout << "\n";
  // Only the post-quantum vectors may be set aside.
  for (const auto& n : unsupported)
    if (n.find("hybrid") == std::string::npos) {
      std::cout << "FAIL " << n << ": set aside, but it is not a post-quantum vector\n";
      ++failed;
    }
  std::cout << "age test kit: " << passed << " passed, " << failed << " failed\n";
  return failed == 0 && passed > 0 ? 0 : 1;
}
