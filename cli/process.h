// The process road and the commands that read standard input.
#pragma once

#include "cli/input.h"
#include "cli/text_io.h"
#include "text/text_cipher.h"

namespace tavrin::cli {

enum class TCryptCommand { Encrypt, Decrypt, Process, Detect };

// Runs one of the commands on standard input; its exit code.
int RunCryptCommand(TCryptCommand command, TTextCipher& cipher, const TTextIo& io, bool partial);

// What process does to one text: armour under the keys, whole or inside
// the text, opens; anything else is sealed. The result goes to out; a
// refusal fails with its reason.
void ProcessInput(TTextCipher& cipher, const TTextIo& io, TInput& input, bool partial,
                  const TCrypt::TTextSink& out);

}  // namespace tavrin::cli
