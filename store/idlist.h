// Short-lived: the headers that replaced this one, for includers not yet
// moved to them.
#pragma once

#include "store/passwd_list.h"
#include "store/run_packing.h"
#include "store/store_file.h"
#include "store/store_session.h"
#include "store/text_cipher.h"
