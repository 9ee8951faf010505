// The process road and the commands that read standard input.
#pragma once

#include "cli/input.h"
#include "age/keys.h"
#include "cli/text_io.h"
#include "text/text_cipher.h"

namespace tavrin::cli {

enum class TCryptCommand { Encrypt, Decrypt, Process, Detect };

// The age side of a command: its keys, and whether the text is sealed to
// them (encrypt, process) and as a binary age file.
struct TAgeRoad {
  const TAgeKeys* Keys = nullptr;
  bool Seal = false;
  bool Binary = false;
};

// Runs one of the commands on standard input; its exit code.
int RunCryptCommand(TCryptCommand command, TTextCipher& cipher, const TTextIo& io, bool partial,
                    const TAgeRoad& age = {});

// What process does to one text: armour under the keys, whole or inside
// the text, opens; anything else is sealed. The result goes to out; a
// refusal fails with its reason.
void ProcessInput(TTextCipher& cipher, const TTextIo& io, TInput& input, bool partial,
                  const TCrypt::TTextSink& out, const TAgeRoad& age = {});

}  // namespace tavrin::cli
