// Away from Windows there is no account protection to use.
#include "system/account_protection.h"

namespace tavrin {

TAccountProtection* SystemAccountProtection() { return nullptr; }

}  // namespace tavrin
