// tavrin-cli: the clipboard transform without the clipboard, and the
// password store without the window. Same formats as the program.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/age_options.h"
#include "cli/entries.h"
#include "cli/failure.h"
#include "cli/keygen.h"
#include "cli/keys.h"
#include "cli/process.h"
#include "cli/text_io.h"
#include "cli/store_command.h"
#include "store/store_file.h"
#include "system/platform.h"
#include "version.h"
#ifndef _WIN32
#include "cli/watch.h"
#include "cli/watch_command.h"
#include "cli/watch_signals.h"
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "system/utf16.h"
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using namespace tavrin::cli;
using tavrin::TTextCipher;

// Declares every command and option first, parses once, then asks each command whether it was
// parsed and returns that command's exit code. The parser writes straight into the local variables
// bound here, so they hold the user's values only after app.parse and must live through it. What
// is wrong past the parser's own rules is thrown as Failure, which main() turns into a message and
// a code.
int Run(int argc, char** argv) {
  CLI::App app{"Encrypts and decrypts text as KettrinLite. does on the clipboard.\n"
               "Text on standard input and output is in the locale's encoding (or --encoding);\n"
               "armour carries it as Shift-JIS whenever it can, else as UTF-8."};
  app.name("tavrin-cli");
  app.footer(kExitCodes);
  app.set_version_flag("--version", std::string("tavrin-cli ") + TAVRIN_VERSION_TEXT);
  // Exactly one command a run, which is what lets several commands below bind the same variables
  // without one overwriting another's values.
  app.require_subcommand(1);
  app.fallthrough();  // --encoding and --raw also after the command

  std::string encoding;
  bool raw = false;
  auto* encodingOption =
      app.add_option("--encoding", encoding, "encoding of standard input and output (default: the locale's)");
  // The parser refuses --raw beside --encoding, so the choice of encoding after parsing never
  // drops a name the user gave.
  app.add_flag("--raw", raw, "move bytes unchanged, as the format's own Shift-JIS")->excludes(encodingOption);

  KeyOptions keys;
  bool partial = false;
  CLI::App* encrypt = app.add_subcommand("encrypt", "armour the input under the keys");
  CLI::App* decrypt = app.add_subcommand(
      "decrypt", "plain text of armour under the keys; armour quoted or among other lines opens in place");
  CLI::App* process = app.add_subcommand(
      "process", "decrypt when the input is or holds armour under the keys, else encrypt");
  CLI::App* detect = app.add_subcommand(
      "detect", "exit 0 when the input is or holds armour under the keys, 1 when not");
  for (CLI::App* cmd : {encrypt, decrypt, process, detect}) {
    AddKeyOptions(cmd, keys);
    cmd->footer(kExitCodes);
  }
  for (CLI::App* cmd : {decrypt, process})
    cmd->add_flag("--partial", partial, "of armour cut short, print the text its whole blocks hold");
  // age: encrypt seals to recipients or a passphrase, decrypt opens with
  // identities or a passphrase, process and watch do both.
  AgeOptions sealAge, openAge, bothAge;
  // The use named here must be the one given to AgeKeysOf after parsing. process and watch can
  // share bothAge because only one of them can be parsed.
  AddAgeOptions(encrypt, sealAge, TAgeUse::Seal);
  AddAgeOptions(decrypt, openAge, TAgeUse::Open);
  AddAgeOptions(process, bothAge, TAgeUse::Both);
  std::string keygenOutput;
  CLI::App* keygen = app.add_subcommand("keygen", "write a new age identity file, its public key also on standard error");
  keygen->add_option("-o,--output", keygenOutput, "the file to write (never over an existing one); else standard output");
  keygen->footer(kExitCodes);
#ifndef _WIN32
  // The Windows program is the watch there.
  bool paused = false, once = false, verbose = false;
  int clearAfter = 0;
  CLI::App* watch = app.add_subcommand(
      "watch", "on the Wayland or X11 clipboard, replace each copy as process would, until SIGINT or SIGTERM");
  AddKeyOptions(watch, keys);
  AddAgeOptions(watch, bothAge, TAgeUse::Both);
  watch->add_flag("--paused", paused, "start paused (SIGUSR1 pauses and resumes)");
  // The range is checked only on a value that was given: without the option clearAfter stays 0 and
  // goes to Watch as that.
  watch
      ->add_option(
          "--clear-after", clearAfter,
          "clear decrypted text from the clipboard after SECONDS (10-600) while it is still there "
          "(SIGUSR2 undoes the last replacement)")
      ->check(CLI::Range(kClearAfterMin, kClearAfterMax))
      ->option_text("SECONDS");
  watch->add_flag("--once", once, "process the clipboard as it is now and end");
  watch->add_flag("--verbose", verbose, "tell every change on standard error (never the text)");
  watch->footer(kWatchExitCodes);
#endif

  CLI::App* entries = app.add_subcommand("entries", "list, add or delete password entries, and a key pair's recipients");
  entries->require_subcommand(1);
  // An option an action does not know passes up to entries and from there to the app, so
  // --encoding is also understood after "entries list".
  entries->fallthrough();
  TEntriesArgs entryArgs;
  CLI::App* list = entries->add_subcommand(
      "list", "entry names, one a line, in file order; an age entry's kind follows a tab, and a key pair's public "
              "key another");
  CLI::App* add = entries->add_subcommand(
      "add", "add an entry or replace its keys; keys are read from the terminal without echo, "
             "or as two lines (master, sub) from standard input; or an age entry (a protected store's only)");
  CLI::App* del = entries->add_subcommand("delete", "delete an entry");
  CLI::App* recipients = entries->add_subcommand("recipients", "list, add or remove the recipients of an age key pair");
  recipients->require_subcommand(1);
  // The store options are added to recipients itself and not to its three actions; passing upwards
  // is what makes "recipients add KEY --store FILE" work.
  recipients->fallthrough();
  CLI::App* recipientsList =
      recipients->add_subcommand("list", "the recipients' keys, one a line, a name after a tab");
  CLI::App* recipientsAdd = recipients->add_subcommand("add", "add recipients (age1... public keys)");
  CLI::App* recipientsRemove = recipients->add_subcommand("remove", "remove recipients, by key or by name");
  // All four write into the one entryArgs, and only the parsed command's values arrive there.
  // --store is required on each of them here, so the parser refuses a call without it before any
  // store is touched.
  for (CLI::App* cmd : {list, add, del, recipients}) {
    cmd->add_option("--store", entryArgs.Store, "store file of password entries")->required();
    cmd->add_option("--settings", entryArgs.Settings, "settings file whose CIPHER section gives the keys");
    cmd->add_option("--passphrase-file", entryArgs.PassphraseFile,
                    cmd == add ? "file whose first line opens a protected store; with --age-passphrase, the "
                                 "entry's passphrase"
                               : "file whose first line opens a protected store");
    cmd->add_option("--store-passphrase-file", entryArgs.StorePassphraseFile,
                    "file whose first line opens a protected store");
    cmd->footer(kExitCodes);
  }
  list->callback([&] {});
  // AddStoreCommand has to run before the parse, and storeCommand has to outlive it: its Command
  // is asked below whether it was the one chosen.
  TStoreCommand storeCommand;
  AddStoreCommand(app, storeCommand);
  add->add_option("NAME", entryArgs.Name, "entry name (at most 16 bytes as Shift-JIS)")->required();
  auto* ageIdentity = add->add_option("--age-identity", entryArgs.AgeIdentity,
                                      "an age key pair of this identity file's identity (as age-keygen writes it); "
                                      "its public key is printed");
  auto* ageNew = add->add_flag("--age-new", entryArgs.AgeNew,
                               "an age key pair of a new identity; its public key is printed");
  auto* agePassphrase = add->add_flag("--age-passphrase", entryArgs.AgePassphrase,
                                      "an age passphrase entry: the passphrase from --passphrase-file, or typed "
                                      "twice at the terminal");
  // An exclusion holds in both directions, so these three pairs cover every combination: at most
  // one of the three kinds of age entry can be asked for.
  ageIdentity->excludes(ageNew)->excludes(agePassphrase);
  ageNew->excludes(agePassphrase);
  // That this option needs --age-identity or --age-new, either one, is checked by hand after the
  // parse.
  add->add_option("--recipients-file", entryArgs.RecipientsFiles,
                  "a key pair's recipients: the public keys of this file, one a line; may be repeated");
  del->add_option("NAME", entryArgs.Name, "entry name")->required();
  // Not required by the parser: a required positional would take the
  // action's name ("list") when the help is asked for without one.
  recipients->add_option("NAME", entryArgs.Name, "the key pair entry's name (before the action)");
  // The key pair's NAME comes before the action or as its first argument.
  recipientsList->add_option("NAME", entryArgs.Keys, "the key pair entry's name (when not before list)");
  // NAME and the keys land in one list, since the parser cannot tell them apart; the first item is
  // moved to entryArgs.Name after the parse when no name came before the action.
  recipientsAdd->add_option("KEY", entryArgs.Keys,
                            "the key pair's NAME (when not before add), then public keys (age1...)");
  recipientsAdd->add_option("--name", entryArgs.RecipientName, "the recipients' name (\"Aiko\", \"Team\")");
  recipientsAdd->add_option("--recipients-file", entryArgs.RecipientsFiles,
                            "the public keys of this file, one a line; may be repeated");
  // Required means one item at least, and that item may turn out to be the NAME, so whether any
  // key is left is checked again after the parse.
  recipientsRemove->add_option("KEY", entryArgs.Keys,
                               "the key pair's NAME (when not before remove), then public keys (age1...) or names")
      ->required();

  try {
    // Requests for help and version leave the parser as exceptions too. Their types derive from
    // CLI::ParseError, so their handlers must stay ahead of the one for it, or "--help" would end
    // with kError.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the message; the code it returns is CLI11's own and is dropped, so that a
    // bad command line ends with one of the codes this program documents.
    app.exit(e);
    return kError;
  }
  // Arguments come in the locale's encoding whatever --encoding says; on
  // Windows main() has made them UTF-8.
#ifdef _WIN32
  const std::string argEncoding = "UTF-8";
#else
  const std::string argEncoding = LocaleEncoding();
#endif
  // The order of choice is --raw, then a name given, then the locale; an empty --encoding counts
  // as not given. With --encoding ISO-8859-1 the streams use that while arguments keep
  // argEncoding. Under --raw both are empty, and the commands then skip their UTF-8 checks.
  const TTextIo io{raw ? std::string() : encoding.empty() ? LocaleEncoding() : encoding,
                   raw ? std::string() : argEncoding};
  // The conversion is tried only for its result. It stands before every command, so a misspelt
  // name ends the run before input is read, a key file written or a store opened. --raw has no
  // name to try.
  if (!io.Encoding.empty()) {
    std::string probe;
    if (!tavrin::ConvertText("", io.Encoding, "UTF-8", probe))
      throw Failure{kError, "unknown encoding " + io.Encoding};
  }

  if (keygen->parsed()) return Keygen(keygenOutput);
  if (storeCommand.Command->parsed()) return RunStoreCommand(storeCommand);
#ifndef _WIN32
  if (watch->parsed()) {
    // Watch receives the key options as they were given, while the age keys are resolved here. The
    // braces fill its options by position, so their order must follow that type's fields.
    const tavrin::TAgeKeys ageKeys = AgeKeysOf(bothAge, TAgeUse::Both);
    return Watch(keys, io, {paused, once, verbose, clearAfter}, ageKeys);
  }
#endif
  // At most one pair matches and its branch returns; coming out of the loop means an entries
  // command was parsed.
  for (const auto& [cmd, command] : {std::pair{encrypt, TCryptCommand::Encrypt}, std::pair{decrypt, TCryptCommand::Decrypt},
                                     std::pair{process, TCryptCommand::Process}, std::pair{detect, TCryptCommand::Detect}})
    if (cmd->parsed()) {
      // The cipher is built from views into entry, so entry is declared first and stays alive
      // until the command has returned.
      const tavrin::TEntryKeys entry = EntryKeysOf(keys, io);
      TTextCipher cipher(entry.MasterKey.View(), entry.SubKey.View());
      TAgeRoad age;
      // The store's age keys by its entry's kind first: its passphrase
      // is tried before one is asked for.
      tavrin::TAgeKeys ageKeys = entry.Age;
      // Age is chosen by what there is to seal to: an age option, or a store entry that brings
      // recipients of its own. With no recipients Seal is false, and RunCryptCommand makes armour
      // under the cipher's keys instead.
      if (command == TCryptCommand::Encrypt) {
        if (AgeGiven(sealAge)) ageKeys.Add(AgeKeysOf(sealAge, TAgeUse::Seal));
        age.Seal = !ageKeys.Recipients.empty();
        age.Binary = sealAge.binary;
      } else if (command == TCryptCommand::Decrypt) {
        ageKeys.Add(AgeKeysOf(openAge, TAgeUse::Open));
      } else if (command == TCryptCommand::Process) {
        // Which way the text goes is known only once the input has been looked at, so keys for
        // sealing and for opening are both gathered beforehand.
        ageKeys.Add(AgeKeysOf(bothAge, TAgeUse::Both));
        age.Seal = true;
        age.Binary = bothAge.binary;
      } else if (command == TCryptCommand::Detect) {
        // No age key is needed to detect: RunCryptCommand answers kDone for an input that holds an
        // age file, whether or not it could be opened here.
        ageKeys = {};
      }
      // Only a pointer is handed over. ageKeys lives in this same block, so it is valid for the
      // whole call below.
      age.Keys = &ageKeys;
      return RunCryptCommand(command, cipher, io, partial, age);
    }
  if (add->parsed() && !entryArgs.RecipientsFiles.empty() && entryArgs.AgeIdentity.empty() && !entryArgs.AgeNew)
    throw Failure{kError, "--recipients-file is a key pair's: give it with --age-identity or --age-new"};
  // "recipients add Work age1x" arrives as Keys {Work, age1x} with no Name, and becomes Name Work,
  // Keys {age1x}. In "recipients Work add age1x" the Name is already set and Keys stays as it is.
  // The three checks that follow rely on this having been done.
  if (recipients->parsed() && entryArgs.Name.empty() && !entryArgs.Keys.empty()) {
    entryArgs.Name = entryArgs.Keys.front();
    entryArgs.Keys.erase(entryArgs.Keys.begin());
  }
  if (recipients->parsed() && entryArgs.Name.empty())
    throw Failure{kError, "entries recipients: give the key pair's NAME (before add, remove or list, or after)"};
  // "recipients list A B" has become Name A and Keys {B} by now, so anything left in Keys is one
  // argument too many.
  if (recipientsList->parsed() && !entryArgs.Keys.empty())
    throw Failure{kError, "entries recipients list takes the key pair's NAME alone"};
  // "recipients remove Work" satisfies the parser, but its one item has become the Name and
  // nothing is left to remove.
  if (recipientsRemove->parsed() && entryArgs.Keys.empty())
    throw Failure{kError, "entries recipients remove: give the keys or names to remove"};
  // Delete is what remains when the other three were not parsed. A new command under entries needs
  // its own test here, or it would be run as a deletion.
  const TEntriesCommand command = list->parsed()         ? TEntriesCommand::List
                                  : add->parsed()        ? TEntriesCommand::Add
                                  : recipients->parsed() ? TEntriesCommand::Recipients
                                                         : TEntriesCommand::Delete;
  // List is likewise the remainder, and also the value set when the command is not recipients at
  // all.
  entryArgs.Action = recipientsAdd->parsed()      ? TRecipientsAction::Add
                     : recipientsRemove->parsed() ? TRecipientsAction::Remove
                                                  : TRecipientsAction::List;
  return RunEntries(command, entryArgs, io);
}

}  // namespace

// Prepares the process, lets Run do the work, and is the one place where exceptions become a
// message on standard error and an exit code. Standard output is closed here at the very end, so
// nothing may write to it afterwards.
int main(int argc, char** argv) {
#ifndef _WIN32
  // A watch's signals are heard from here on (see watch_signals.h).
  CatchEarlySignals();
#endif
#ifdef __GLIBC__
  // The large buffers here come one after another (input, work buffer,
  // output): memory one gives back is kept for the next, not returned and
  // faulted in again page by page.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // With these two values, blocks under 32 MiB come from the heap, and the heap's free top goes
  // back to the system only once it passes 256 MiB.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
#ifdef _WIN32
  // In text mode the C runtime would turn CR LF into LF on reading and LF into CR LF on writing,
  // which would damage raw bytes and binary age files.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  // The arguments as Windows has them, in Unicode, made UTF-8: the ANSI
  // ones would have lost what the code page cannot hold.
  std::vector<std::string> utf8Args;
  // These pointers lead into the strings of utf8Args; both vectors stand at main's own level
  // because argv is used until Run returns.
  std::vector<char*> utf8Argv;
  // If Windows gives no list, argv stays as main received it.
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    // The list is one block that LocalFree releases; the owner does so on the early return below
    // as well.
    const std::unique_ptr<LPWSTR, void (*)(LPWSTR*)> owned(wide, [](LPWSTR* p) { LocalFree(p); });
    try {
      // When a conversion throws, the count of strings made so far is the number of the argument
      // that failed: with 0 and 1 done, the message names argument 2.
      for (int i = 0; i < argc; ++i) utf8Args.push_back(tavrin::Utf8OfWide(wide[i], std::wcslen(wide[i])));
    } catch (const tavrin::ETextEncoding&) {
      // A lone surrogate (a name Windows allows) has no UTF-8 form.
      std::cerr << "tavrin-cli: argument " << utf8Args.size() << " is no valid Unicode text\n";
      return kError;
    }
    // Pointers are taken only when the vector has stopped growing: growth moves the strings, and a
    // short string keeps its characters inside the moved object.
    for (std::string& a : utf8Args) utf8Argv.push_back(a.data());
    utf8Argv.push_back(nullptr);
    argv = utf8Argv.data();
  }
#endif
  int code;
  try {
    code = Run(argc, argv);
  } catch (const Failure& f) {
    std::cerr << "tavrin-cli: " << f.message << '\n';
    code = f.code;
  } catch (const tavrin::EStoreLocked& e) {
    std::cerr << "tavrin-cli: " << e.what() << "\n(give the store's passphrase with --store-passphrase-file, or "
                                              "type it at a terminal)\n";
    // A store that stays locked gets the code of input the keys do not open, not the general
    // kError, and a hint at how to give the passphrase.
    code = kNotArmour;
  } catch (const std::exception& e) {
    std::cerr << "tavrin-cli: " << e.what() << '\n';
    code = kError;
  }
  // What was written must reach its file: a failed write or close (help
  // and version text included) is a failure too.
  const bool written = std::cout.flush().good() && !std::ferror(stdout);
  // fclose comes first in the condition so that it runs whatever the flush gave, since a last
  // write can still fail there. An earlier failure keeps its own code: kNotArmour is not turned
  // into kError by a broken pipe.
  if ((std::fclose(stdout) != 0 || !written) && code == kDone) {
    std::cerr << "tavrin-cli: cannot write standard output: " << SystemReason(errno) << '\n';
    code = kError;
  }
  return code;
}

