// The parts of the Wayland watch, one file each: the copies offered
// (wayland_offer), the results served as our sources (wayland_source), the
// pipes both ways (wayland_transfer), and the loop (wayland_watch).
// Private to them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "cli/latin1.h"
#include "cli/own_texts.h"
#include "cli/watch.h"
#include "cli/watch_signals.h"
#include "system/secret.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "text/watch_rule.h"

namespace tavrin::cli::wayland {


using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long another program may take to answer one step of a transfer.
constexpr milliseconds kStepTime{5000};
constexpr milliseconds kForever{24LL * 3600 * 1000};

// The text types read, best first; all are offered with a result, and the
// older ones XWayland's programs ask for too (STRING only when the text
// fits Latin-1, and then in it).
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
constexpr const char kText[] = "TEXT";
constexpr const char kString[] = "STRING";
constexpr const char kHint[] = "x-kde-passwordManagerHint";
// How much of a copy one turn of the loop reads: the rest waits while
// events and signals are seen.
constexpr size_t kReadTurn = size_t{1} << 20;

struct TOffer {
  explicit TOffer(zwlr_data_control_offer_v1* proxy) : Proxy(proxy) {}
  ~TOffer() { zwlr_data_control_offer_v1_destroy(Proxy); }
  TOffer(const TOffer&) = delete;
  TOffer& operator=(const TOffer&) = delete;
  bool Offers(const std::string& type) const { return std::find(Types.begin(), Types.end(), type) != Types.end(); }

  zwlr_data_control_offer_v1* Proxy;
  std::vector<std::string> Types;
};

class TWatch;

// A result set as the selection; it lives until the compositor cancels it.
struct TSource {
  TWatch* Watch;
  zwlr_data_control_source_v1* Proxy;
  std::shared_ptr<const TSecretString> Text;
  bool Private;
  std::shared_ptr<const TSecretString> Latin1;  // the text as STRING, when it fits
};

// One paste receiving a result, written as the pipe takes it.
struct TOutgoing {
  int Fd;
  std::shared_ptr<const void> Keep;  // what Data lies in
  std::string_view Data;
  size_t Offset = 0;
  TClock::time_point Deadline;
};

// The copy being read.
struct TIncoming {
  int Fd = -1;
  TSecretString Data;  // the copy's text: wiped when it goes
  TClock::time_point Deadline;
  bool Done = false;
  bool TooLarge = false;  // past kCopyLimit: closed, the rest never read
  std::string Failure;
};

class TWatch {
 public:
  TWatch(wl_display* display, const TTransform& transform, const TWatchOptions& options)
      : FDisplay(display), FTransform(transform), FOptions(options), FPaused(options.Paused),
        FOwnMark("application/x-tavrin-watch-" + std::to_string(getpid())) {}
  ~TWatch();
  TWatch(const TWatch&) = delete;
  TWatch& operator=(const TWatch&) = delete;

  // Binds the seat and the data-control manager; false with the reason
  // when the compositor lacks one.
  bool Connect(std::string& why);
  int Run();

 private:
  // Waits, serving every paste meanwhile, until stop holds or the time is up.
  bool WaitFor(const std::function<bool()>& stop, milliseconds limit);
  void ReadSignals();
  void Pump(TClock::time_point now, const std::vector<pollfd>& fds);
  [[noreturn]] void Lost();
  void Sync();

  TRead Read(const TOffer& offer, const char* type, uint64_t seen, TSecretString& data,
             std::string& why);
  void CloseIncoming();
  int Process(const std::shared_ptr<TOffer>& copy, bool deliberate);
  bool Owning() const { return FCurrent != nullptr; }
  // Sets a source of ours with the text as the selection.
  void Offer(TSecretString text, bool decrypted);
  void Leave();
  // The safety net: the copy replaced put back (SIGUSR2), decrypted text
  // cleared when its time is up.
  void Undo();
  bool ClearDue() const { return FClearAt && TClock::now() >= *FClearAt; }
  void Clear();
  milliseconds UntilDue(milliseconds limit) const;
  // Waits for the next copy (or the end), and does meanwhile what the
  // safety net asks; stop ends the wait too.
  void Idle(const std::function<bool()>& stop);

 public:
  // The compositor's events.
  static void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  static void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
  static void OnDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
  static void OnSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
  static void OnFinished(void* data, zwlr_data_control_device_v1*);
  static void OnPrimarySelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
  static void OnOfferType(void* data, zwlr_data_control_offer_v1*, const char* type);
  static void OnSend(void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd);
  static void OnCancelled(void* data, zwlr_data_control_source_v1*);

 private:
  void Verbose(const std::string& line) const {
    if (FOptions.Verbose) Tell(line);
  }

  wl_display* FDisplay;
  const TTransform& FTransform;
  const TWatchOptions& FOptions;
  bool FPaused;
  bool FQuit = false;
  bool FUndoAsked = false;  // SIGUSR2 came, the loop undoes
  int FCode = kWatchDone;
  const std::string FOwnMark;  // offered with our results: their selection is no copy

  wl_registry* FRegistry = nullptr;
  wl_seat* FSeat = nullptr;
  zwlr_data_control_manager_v1* FManager = nullptr;
  zwlr_data_control_device_v1* FDevice = nullptr;

  std::shared_ptr<TOffer> FNew;      // announced, its selection event not yet come
  std::shared_ptr<TOffer> FPending;  // the latest copy seen, not handled yet
  uint64_t FCopies = 0;              // copies seen so far: a newer one makes a result stale
  std::vector<std::unique_ptr<TSource>> FSources;
  TSource* FCurrent = nullptr;  // the result that is the selection now
  TIncoming FIncoming;
  std::vector<TOutgoing> FOutgoing;
  TOwnText FOwn;                             // what we serve, whoever serves it again
  std::shared_ptr<const TSecretString> FLast;  // what we put on the clipboard last
  bool FLastPrivate = false;
  std::optional<TSecretString> FReplaced;      // the copy FCurrent replaced, for an undo
  std::optional<TClock::time_point> FClearAt;  // when decrypted text leaves the clipboard
};

}  // namespace tavrin::cli::wayland
