// A build without the Secret Service (Windows, or no libsecret): no keyring.
#include "system/keyring.h"

namespace tavrin {

TKeyring* SystemKeyring() { return nullptr; }

}  // namespace tavrin
