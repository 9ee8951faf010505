// The keys one use of the format takes: the recipients a text is sealed
// to, and the identities armour is opened with. Portable.
#pragma once

#include <memory>
#include <vector>

#include "age/recipient.h"

namespace tavrin {

struct TAgeKeys {
  std::vector<std::unique_ptr<TAgeRecipient>> Recipients;
  std::vector<std::unique_ptr<TAgeIdentity>> Identities;

  bool Empty() const { return Recipients.empty() && Identities.empty(); }
  std::vector<const TAgeRecipient*> SealTo() const {
    std::vector<const TAgeRecipient*> out;
    for (const auto& r : Recipients) out.push_back(r.get());
    return out;
  }
  std::vector<const TAgeIdentity*> OpenWith() const {
    std::vector<const TAgeIdentity*> out;
    for (const auto& i : Identities) out.push_back(i.get());
    return out;
  }
};

}  // namespace tavrin
