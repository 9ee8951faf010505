// The keys one use of the format takes: the recipients a text is sealed
// to, and the identities armour is opened with. A copy shares the keys,
// which never change once made: copies may go to other threads. Portable.
#pragma once

#include <memory>
#include <vector>

#include "age/recipient.h"

namespace tavrin {

struct TAgeKeys {
  std::vector<std::shared_ptr<const TAgeRecipient>> Recipients;
  std::vector<std::shared_ptr<const TAgeIdentity>> Identities;

  // The other keys' recipients and identities too.
  void Add(const TAgeKeys& other) {
    Recipients.insert(Recipients.end(), other.Recipients.begin(), other.Recipients.end());
    Identities.insert(Identities.end(), other.Identities.begin(), other.Identities.end());
  }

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
