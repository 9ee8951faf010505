// The clipboard watch on Wayland: sees each copy through the data-control
// device's selection event, reads it through a pipe, and sets a source of
// its own that serves the transformed text.
#include "cli/wayland_watch.h"

#include "cli/session_lock.h"
#include "cli/wayland_parts.h"

namespace tavrin::cli {
namespace wayland {

namespace {

const wl_registry_listener kRegistryListener{TWatch::OnGlobal, TWatch::OnGlobalRemove};

}  // namespace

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
    std::_Exit(kWatchLost);
  }
  Tell("the Wayland compositor closed the connection (the session ended); the watch ends");
  std::_Exit(kWatchLost);
}

void TWatch::ReadSignals() {
  for (const char sig : TakeSignals()) {
    if (sig == SIGUSR1) {
      FPaused = !FPaused;
      Verbose(FPaused ? "paused: copies are left as they are (SIGUSR1 resumes)" : "watching again");
    } else if (sig == SIGUSR2) {
      FUndoAsked = true;  // the loop undoes, between two copies
    } else {
      FQuit = true;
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

int TWatch::Process(const std::shared_ptr<TOffer>& copy, bool deliberate) {
  const uint64_t seen = FCopies;
  const auto type = std::find_if(std::begin(kTextTypes), std::end(kTextTypes),
                                 [&copy](const char* t) { return copy->Offers(t); });
  if (type == std::end(kTextTypes)) {
    Verbose("a copy without text (no text/plain;charset=utf-8, UTF8_STRING or text/plain) is left as it is");
    return kWatchNothing;
  }
  TSecretString text;
  std::string why;
  // Password managers mark what they copy, and watchers their results;
  // only a deliberate act (the one-shot run) processes those. A private
  // copy is not even read; another watcher's result is, after our own is
  // known (the copy we replaced, given back by a watcher that raced us,
  // is answered with our result again).
  if (!deliberate && copy->Offers(kHint) && Read(*copy, kHint, seen, text, why) == TRead::Whole &&
      text == "secret") {
    Verbose(LeftAloneBecause({true, false}, deliberate));
    return kWatchNothing;
  }
  if (const TRead how = Read(*copy, *type, seen, text, why); how != TRead::Whole)
    return TellUnread(how, why, FOptions.Verbose);
  // What we serve, given back without our mark (clipman serves each copy
  // again through wl-copy), is no copy: taking it for one would turn it
  // back, and again, without end.
  switch (FOwn.Judge(text)) {
    case TOwnCopy::Ours:
      Wipe(text.data(), text.size());
      Verbose(OwnResultWords());
      return kWatchNothing;
    case TOwnCopy::Restore:
      Sync();
      if (FLast && FCopies == seen && !FQuit) {
        Offer(TSecretString(*FLast), FLastPrivate);
        FReplaced = TSecretString(text);
        Verbose(EchoWords(true));
      }
      Wipe(text.data(), text.size());
      return kWatchNothing;
    case TOwnCopy::Leave:
      Wipe(text.data(), text.size());
      Tell(EchoWords(false));
      return kWatchNothing;
    case TOwnCopy::Fresh:
      break;
  }
  if (const char* left = LeftAloneBecause({false, copy->Offers(kWatcherResultMark)}, deliberate)) {
    Wipe(text.data(), text.size());
    Verbose(left);
    return kWatchNothing;
  }
  const size_t read = text.size();
  TSecretString replaced(text);
  int code = kWatchDone;
  std::optional<TTransformed> transformed =
      TransformCopy(FTransform, std::move(text), deliberate, FOptions.Verbose, code);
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
  const size_t made = result.Text.size();
  Offer(std::move(result.Text), result.Private);
  FOwn.Remember(*FLast, replaced.View());
  FReplaced = std::move(replaced);
  Verbose(ReplacementWords(read, made, result.Private));
  return kWatchDone;
}

void TWatch::Idle(const std::function<bool()>& stop) {
  WaitFor([&] { return FQuit || FPending || FUndoAsked || ClearDue() || (stop && stop()); },
          UntilDue(kForever));
  if (FUndoAsked) {
    FUndoAsked = false;
    Undo();
  }
  if (ClearDue()) Clear();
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
    while (!FQuit && Owning()) Idle([this] { return !Owning(); });
    Leave();
    return FCode;
  }
  FPending.reset();
  ReadSignals();  // a pause asked before we got here
  Verbose(std::string(FPaused ? "paused on " : "watching the clipboard of ") + name + " (Wayland data-control)");
  while (!FQuit) {
    Idle({});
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

namespace {

struct TDisconnect {
  void operator()(wl_display* d) const { wl_display_disconnect(d); }
};

}  // namespace
}  // namespace wayland

std::optional<int> WatchWaylandClipboard(const TTransform& transform, const TWatchOptions& options,
                                         std::string& why) {
  using namespace wayland;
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
  TWatch watch(display.get(), transform, options);
  if (!watch.Connect(why)) return std::nullopt;
  // Every spelling of the compositor meets one lock: its socket's path.
  std::optional<TSessionLock> lock =
      options.Once ? std::nullopt : TSessionLock::Take(WaylandSocketPath(name));
  if (!options.Once && !lock) {
    Tell(std::string("another tavrin-cli watch already runs on ") + name);
    return kWatchError;
  }
  CatchWatchSignals();
  return watch.Run();
}

}  // namespace tavrin::cli
