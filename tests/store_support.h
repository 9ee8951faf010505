// A password entry for tests.
#pragma once

#include <string>

#include "store/passwd_list.h"

namespace tavrin::testing {

inline TPasswdRec Rec(const std::string& name, const std::string& master,
                      const std::string& sub = "") {
  TPasswdRec r{};
  r.Name.Set(name);
  r.MasterKey.Set(master);
  r.SubKey.Set(sub);
  return r;
}

}  // namespace tavrin::testing
