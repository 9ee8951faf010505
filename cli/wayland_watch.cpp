// The clipboard watch on Wayland: sees each copy through the data-control
// device's selection event, reads it through a pipe, and sets a source of
// its own that serves the transformed text.
#include "cli/wayland_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdarg>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <memory>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tavrin::cli {
namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long another program may take to answer one step of a transfer.
constexpr milliseconds kStepTime{5000};
constexpr milliseconds kForever{24LL * 3600 * 1000};

// The text types read, best first, and all offered with a result.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
constexpr const char kHint[] = "x-kde-passwordManagerHint";

// Signals reach the loop through a pipe; the handler only writes a byte.
int gSignalPipe[2] = {-1, -1};
void OnSignal(int sig) {
  const char c = static_cast<char>(sig);
  [[maybe_unused]] const ssize_t n = write(gSignalPipe[1], &c, 1);
}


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
  std::shared_ptr<const std::string> Text;
  bool Private;
};

// One paste receiving a result, written as the pipe takes it.
struct TOutgoing {
  int Fd;
  std::shared_ptr<const std::string> Data;
  size_t Offset = 0;
  TClock::time_point Deadline;
};

// The copy being read.
struct TIncoming {
  int Fd = -1;
  std::string Data;
  TClock::time_point Deadline;
  bool Done = false;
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

  bool Read(const TOffer& offer, const char* type, std::string& data, std::string& why);
  int Process(const std::shared_ptr<TOffer>& copy, bool deliberate);
  bool Owning() const { return FCurrent != nullptr; }
  void Leave();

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
};

const wl_registry_listener kRegistryListener{TWatch::OnGlobal, TWatch::OnGlobalRemove};

TWatch::~TWatch() {
  for (const TOutgoing& o : FOutgoing) close(o.Fd);
  if (FIncoming.Fd >= 0) close(FIncoming.Fd);
  for (const auto& s : FSources) zwlr_data_control_source_v1_destroy(s->Proxy);
  FNew.reset();
  FPending.reset();
  if (FDevice) zwlr_data_control_device_v1_destroy(FDevice);
  if (FManager) zwlr_data_control_manager_v1_destroy(FManager);
  if (FSeat) wl_seat_destroy(FSeat);
  if (FRegistry) wl_registry_destroy(FRegistry);
  wl_display_flush(FDisplay);
}

void TWatch::OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* self = static_cast<TWatch*>(data);
  // Version 1 of each is all the watch uses: the primary selection of
  // version 2 is left alone.
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->FSeat)
    self->FSeat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !self->FManager)
    self->FManager = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}

void TWatch::OnDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* self = static_cast<TWatch*>(data);
  static const zwlr_data_control_offer_v1_listener listener{OnOfferType};
  self->FNew = std::make_shared<TOffer>(offer);
  zwlr_data_control_offer_v1_add_listener(offer, &listener, self->FNew.get());
}

void TWatch::OnOfferType(void* data, zwlr_data_control_offer_v1*, const char* type) {
  static_cast<TOffer*>(data)->Types.emplace_back(type);
}

void TWatch::OnSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* self = static_cast<TWatch*>(data);
  if (!offer) {
    // The copying program ended before its copy was read: nothing is left.
    if (self->FPending) self->Verbose("a copy's program ended before the copy was read; there is nothing to process");
    self->FPending.reset();
    return;
  }
  if (!self->FNew || self->FNew->Proxy != offer) return;
  std::shared_ptr<TOffer> copy = std::move(self->FNew);
  // Our own result is no copy.
  if (copy->Offers(self->FOwnMark)) return;
  ++self->FCopies;
  self->FPending = std::move(copy);
}

void TWatch::OnFinished(void* data, zwlr_data_control_device_v1*) {
  auto* self = static_cast<TWatch*>(data);
  Tell("the compositor took the clipboard away from the watch (its seat went away); the watch ends");
  self->FQuit = true;
  self->FCode = kWatchError;
}

void TWatch::OnSend(void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd) {
  auto* source = static_cast<TSource*>(data);
  TWatch* self = source->Watch;
  std::shared_ptr<const std::string> text;
  if (std::any_of(std::begin(kTextTypes), std::end(kTextTypes), [type](const char* t) { return std::strcmp(t, type) == 0; }))
    text = source->Text;
  else if (source->Private && std::strcmp(type, kHint) == 0)
    text = std::make_shared<const std::string>("secret");
  if (!text) {
    close(fd);
    return;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  self->FOutgoing.push_back({fd, std::move(text), 0, TClock::now() + kStepTime});
}

void TWatch::OnCancelled(void* data, zwlr_data_control_source_v1* proxy) {
  auto* source = static_cast<TSource*>(data);
  TWatch* self = source->Watch;
  // A newer copy replaced it; pastes under way still get the whole text.
  if (self->FCurrent == source) self->FCurrent = nullptr;
  zwlr_data_control_source_v1_destroy(proxy);
  std::erase_if(self->FSources, [source](const std::unique_ptr<TSource>& s) { return s.get() == source; });
}

bool TWatch::Connect(std::string& why) {
  FRegistry = wl_display_get_registry(FDisplay);
  wl_registry_add_listener(FRegistry, &kRegistryListener, this);
  if (wl_display_roundtrip(FDisplay) < 0) {
    why = "the Wayland compositor ended the connection at once";
    return false;
  }
  if (!FManager) {
    why = "the Wayland compositor offers no clipboard data-control (zwlr_data_control_manager_v1; GNOME has none)";
    return false;
  }
  if (!FSeat) {
    why = "the Wayland compositor has no seat, so no clipboard";
    return false;
  }
  static const zwlr_data_control_device_v1_listener listener{OnDataOffer, OnSelection, OnFinished,
                                                               OnPrimarySelection};
  FDevice = zwlr_data_control_manager_v1_get_data_device(FManager, FSeat);
  zwlr_data_control_device_v1_add_listener(FDevice, &listener, this);
  return true;
}

void TWatch::Lost() {
  if (wl_display_get_error(FDisplay) == EPROTO) {
    Tell("the Wayland compositor refused a request of the watch and closed its connection; the watch ends");
    std::_Exit(kWatchError);
  }
  Tell("the Wayland compositor closed the connection (the session ended); the watch ends");
  std::_Exit(kWatchDone);
}

bool TWatch::WaitFor(const std::function<bool()>& stop, milliseconds limit) {
  const auto deadline = TClock::now() + limit;
  for (;;) {
    if (wl_display_dispatch_pending(FDisplay) < 0) Lost();
    ReadSignals();
    if (stop && stop()) return true;
    const auto now = TClock::now();
    if (now >= deadline) return false;
    // Events another step queued are dispatched before sleeping.
    if (wl_display_prepare_read(FDisplay) != 0) continue;
    if (wl_display_flush(FDisplay) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(FDisplay);
      Lost();
    }
    std::vector<pollfd> fds{{wl_display_get_fd(FDisplay), POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}};
    fds.push_back({FIncoming.Fd, static_cast<short>(FIncoming.Fd >= 0 ? POLLIN : 0), 0});
    for (const TOutgoing& o : FOutgoing) fds.push_back({o.Fd, POLLOUT, 0});
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now).count();
    // Idle, the watch sleeps until an event, a signal or its deadline; a
    // transfer under way is looked at each second for its own deadline.
    const bool moving = FIncoming.Fd >= 0 || !FOutgoing.empty();
    poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left + 1, moving ? 1000 : left + 1)));
    if (fds[0].revents) {
      if (wl_display_read_events(FDisplay) < 0) Lost();
    } else {
      wl_display_cancel_read(FDisplay);
    }
    Pump(TClock::now(), fds);
  }
}

// Moves the transfers on: what the copy's program wrote is taken, and each
// paste gets what its pipe takes; one that stalls is dropped at its deadline.
void TWatch::Pump(TClock::time_point now, const std::vector<pollfd>& fds) {
  if (FIncoming.Fd >= 0) {
    if (fds[2].revents) {
      char buffer[65536];
      for (;;) {
        const ssize_t n = read(FIncoming.Fd, buffer, sizeof buffer);
        if (n > 0) {
          FIncoming.Data.append(buffer, static_cast<size_t>(n));
          FIncoming.Deadline = now + kStepTime;
          continue;
        }
        if (n == 0) FIncoming.Done = true;
        else if (errno == EINTR) continue;
        else if (errno != EAGAIN) FIncoming.Failure = std::string("its text could not be read: ") + std::strerror(errno);
        break;
      }
    }
    if (!FIncoming.Done && FIncoming.Failure.empty() && now > FIncoming.Deadline)
      FIncoming.Failure = FIncoming.Data.empty() ? "its program did not answer in time"
                                                 : "its program stopped sending the text half-way";
    if (FIncoming.Done || !FIncoming.Failure.empty()) {
      close(FIncoming.Fd);
      FIncoming.Fd = -1;
    }
  }
  bool dropped = false;
  for (size_t i = 0; i < FOutgoing.size(); ++i) {
    TOutgoing& o = FOutgoing[i];
    if (fds.size() > 3 + i && fds[3 + i].fd == o.Fd && fds[3 + i].revents) {
      for (;;) {
        const size_t left = o.Data->size() - o.Offset;
        if (left == 0) break;
        const ssize_t n = write(o.Fd, o.Data->data() + o.Offset, std::min<size_t>(left, 65536));
        if (n > 0) {
          o.Offset += static_cast<size_t>(n);
          o.Deadline = now + kStepTime;
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN waits for room; a paste that closed its end has gone.
        if (n < 0 && errno != EAGAIN) o.Offset = o.Data->size();
        break;
      }
    }
    if (o.Offset < o.Data->size() && now > o.Deadline) {
      dropped = true;
      o.Offset = o.Data->size();
    }
  }
  std::erase_if(FOutgoing, [](const TOutgoing& o) {
    if (o.Offset < o.Data->size()) return false;
    close(o.Fd);
    return true;
  });
  if (dropped) Tell("a program stopped taking the result half-way; its transfer is dropped");
}

void TWatch::ReadSignals() {
  char signals[16];
  ssize_t n;
  while ((n = read(gSignalPipe[0], signals, sizeof signals)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (signals[i] == SIGUSR1) {
        FPaused = !FPaused;
        Verbose(FPaused ? "paused: copies are left as they are (SIGUSR1 resumes)" : "watching again");
      } else {
        FQuit = true;
      }
    }
  }
}

// Every event the compositor sent before now is taken in.
void TWatch::Sync() {
  bool done = false;
  static const wl_callback_listener listener{[](void* data, wl_callback* callback, uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
  }};
  wl_callback* callback = wl_display_sync(FDisplay);
  wl_callback_add_listener(callback, &listener, &done);
  if (!WaitFor([&done] { return done; }, kForever)) Lost();
}

bool TWatch::Read(const TOffer& offer, const char* type, std::string& data, std::string& why) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    why = std::string("no pipe to read it through: ") + std::strerror(errno);
    return false;
  }
  zwlr_data_control_offer_v1_receive(offer.Proxy, type, ends[1]);
  wl_display_flush(FDisplay);
  close(ends[1]);
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  FIncoming = TIncoming{ends[0], {}, TClock::now() + kStepTime, false, {}};
  WaitFor([this] { return FQuit || FIncoming.Fd < 0; }, kForever);
  if (FIncoming.Fd >= 0) {
    close(FIncoming.Fd);
    FIncoming.Fd = -1;
    why = "the watch was told to end";
    return false;
  }
  if (!FIncoming.Failure.empty()) {
    why = FIncoming.Failure;
    return false;
  }
  data = std::move(FIncoming.Data);
  return true;
}

int TWatch::Process(const std::shared_ptr<TOffer>& copy, bool deliberate) {
  const uint64_t seen = FCopies;
  const auto type = std::find_if(std::begin(kTextTypes), std::end(kTextTypes),
                                 [&copy](const char* t) { return copy->Offers(t); });
  if (type == std::end(kTextTypes)) {
    Verbose("a copy without text (no text/plain;charset=utf-8, UTF8_STRING or text/plain) is left as it is");
    return kWatchNothing;
  }
  std::string text, why;
  // Password managers mark what they copy; only a deliberate act (the
  // one-shot run) processes it.
  if (!deliberate && copy->Offers(kHint) && Read(*copy, kHint, text, why) && text == "secret") {
    Verbose("a copy marked private is left as it is");
    return kWatchNothing;
  }
  if (!Read(*copy, *type, text, why)) {
    if (!FQuit) Tell(UnreadCopyWords(why));
    return kWatchError;
  }
  const size_t read = text.size();
  int code = kWatchDone;
  std::optional<TTransformed> transformed = TransformCopy(FTransform, std::move(text), FOptions.Verbose, code);
  if (!transformed) return code;
  TTransformed& result = *transformed;
  // A later copy always wins: the result replaces only the copy it was made
  // of. The protocol gives a selection no time to compare, so what the
  // compositor has told is taken in right before the result is set.
  Sync();
  if (FCopies != seen || FQuit) {
    Verbose("a newer copy came while one was processed; its result is dropped");
    return kWatchNothing;
  }
  static const zwlr_data_control_source_v1_listener listener{OnSend, OnCancelled};
  auto source = std::make_unique<TSource>(TSource{this, zwlr_data_control_manager_v1_create_data_source(FManager),
                                                  std::make_shared<const std::string>(std::move(result.Text)),
                                                  result.Private});
  zwlr_data_control_source_v1_add_listener(source->Proxy, &listener, source.get());
  for (const char* t : kTextTypes) zwlr_data_control_source_v1_offer(source->Proxy, t);
  if (result.Private) zwlr_data_control_source_v1_offer(source->Proxy, kHint);
  zwlr_data_control_source_v1_offer(source->Proxy, FOwnMark.c_str());
  zwlr_data_control_device_v1_set_selection(FDevice, source->Proxy);
  wl_display_flush(FDisplay);
  const size_t made = source->Text->size();
  FCurrent = source.get();
  FSources.push_back(std::move(source));
  Verbose(ReplacementWords(read, made, result.Private));
  return kWatchDone;
}

void TWatch::Leave() {
  const bool owning = Owning();
  WaitFor([this] { return FOutgoing.empty(); }, kStepTime);
  if (!FOutgoing.empty()) Tell("a program stopped taking the result half-way; its transfer is dropped");
  if (owning)
    Tell("the result leaves the clipboard with this program: Wayland has no clipboard manager to hand it to "
         "(paste it before)");
}

int TWatch::Run() {
  // The selection as it is now comes first; only the one-shot run takes it.
  Sync();
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (FOptions.Once) {
    if (!FPending) {
      Tell("the clipboard holds nothing to process");
      return kWatchNothing;
    }
    const std::shared_ptr<TOffer> copy = std::move(FPending);
    const int code = Process(copy, true);
    if (code != kWatchDone) return code;
    Verbose("the result is kept here until the next copy");
    WaitFor([this] { return FQuit || !Owning(); }, kForever);
    Leave();
    return FCode;
  }
  FPending.reset();
  Verbose(std::string(FPaused ? "paused on " : "watching the clipboard of ") + name + " (Wayland data-control)");
  while (!FQuit) {
    WaitFor([this] { return FQuit || FPending; }, kForever);
    if (FQuit || !FPending) continue;
    const std::shared_ptr<TOffer> copy = std::move(FPending);
    if (FPaused) {
      Verbose("paused: a copy is left as it is");
      continue;
    }
    Process(copy, false);
  }
  Leave();
  return FCode;
}

struct TDisconnect {
  void operator()(wl_display* d) const { wl_display_disconnect(d); }
};

// Two watches on one compositor would turn each other's results back and
// forth: a lock in the session's runtime folder keeps to one.
bool TakeWatchLock(const std::string& display, int& fd) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return true;
  std::string name = display;
  std::replace(name.begin(), name.end(), '/', '_');
  fd = open((std::string(runtime) + "/tavrin-watch-" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // a runtime folder we may not write locks nothing out
  return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

std::optional<int> WatchWaylandClipboard(const TTransform& transform, const TWatchOptions& options,
                                         std::string& why) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) {
    why = "no Wayland compositor (WAYLAND_DISPLAY is not set)";
    return std::nullopt;
  }
  // The library's own complaints would be a second line: ours names the way out.
  wl_log_set_handler_client([](const char*, va_list) {});
  const std::unique_ptr<wl_display, TDisconnect> display(wl_display_connect(nullptr));
  if (!display) {
    why = std::string("cannot reach the Wayland compositor ") + name + " (is the session running, and WAYLAND_DISPLAY right?)";
    return std::nullopt;
  }
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    Tell(std::string("cannot make the signal pipe: ") + std::strerror(errno));
    return kWatchError;
  }
  int code = kWatchError;
  {
    TWatch watch(display.get(), transform, options);
    if (!watch.Connect(why)) {
      for (int fd : gSignalPipe) close(fd);
      return std::nullopt;
    }
    int lock = -1;
    if (!options.Once && !TakeWatchLock(name, lock)) {
      Tell(std::string("another tavrin-cli watch already runs on ") + name);
    } else {
      struct sigaction action {};
      action.sa_handler = OnSignal;
      sigemptyset(&action.sa_mask);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaction(sig, &action, nullptr);
      // A paste that closes its end early must not end the watch.
      signal(SIGPIPE, SIG_IGN);
      code = watch.Run();
    }
    if (lock >= 0) close(lock);
  }
  for (int fd : gSignalPipe) close(fd);
  return code;
}

}  // namespace tavrin::cli
