// A password entry and a folder of its own for the store's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "store/passwd_list.h"

namespace tavrin {

// An entry in a test's failure message: its name and keys.
inline void PrintTo(const TPasswdRec& r, std::ostream* os) {
  *os << r.Name.Get() << ":" << r.MasterKey.Get() << "/" << r.SubKey.Get();
}

}  // namespace tavrin

namespace tavrin::testing {

inline TPasswdRec Rec(const std::string& name, const std::string& master,
                      const std::string& sub = "") {
  TPasswdRec r{};
  r.Name.Set(name);
  r.MasterKey.Set(master);
  r.SubKey.Set(sub);
  return r;
}

// Each test in an empty folder of its own, removed after it.
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tavrin-store-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

// The entry names of a list, in its order.
inline std::vector<std::string> Names(const TPasswdList& list) {
  TStringList s;
  list.ToStrings(s);
  return s.Items;
}

}  // namespace tavrin::testing
