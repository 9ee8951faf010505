// The Wayland watch's transfers: a copy read through a pipe, results
// written to pastes as their pipes take them, within step times.
#include "cli/wayland_parts.h"

namespace tavrin::cli::wayland {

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
    std::vector<pollfd> fds{{wl_display_get_fd(FDisplay), POLLIN, 0}, {SignalFd(), POLLIN, 0}};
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
      // A turn's worth, within the limit: a source writing without end
      // never keeps the loop from its events and signals.
      for (size_t taken = 0; taken < kReadTurn;) {
        const ssize_t n = read(FIncoming.Fd, buffer, sizeof buffer);
        if (n > 0) {
          if (static_cast<size_t>(n) > kCopyLimit - FIncoming.Data.size()) {
            FIncoming.TooLarge = true;
            break;
          }
          FIncoming.Data.append(buffer, static_cast<size_t>(n));
          FIncoming.Deadline = now + kStepTime;
          taken += static_cast<size_t>(n);
          continue;
        }
        if (n == 0) FIncoming.Done = true;
        else if (errno == EINTR) continue;
        else if (errno != EAGAIN) FIncoming.Failure = std::string("its text could not be read: ") + std::strerror(errno);
        break;
      }
      Wipe(buffer, sizeof buffer);
    }
    if (!FIncoming.Done && !FIncoming.TooLarge && FIncoming.Failure.empty() &&
        now > FIncoming.Deadline)
      FIncoming.Failure = FIncoming.Data.empty() ? "its program did not answer in time"
                                                 : "its program stopped sending the text half-way";
    if (FIncoming.Done || FIncoming.TooLarge || !FIncoming.Failure.empty()) {
      close(FIncoming.Fd);
      FIncoming.Fd = -1;
    }
  }
  bool dropped = false;
  for (size_t i = 0; i < FOutgoing.size(); ++i) {
    TOutgoing& o = FOutgoing[i];
    if (fds.size() > 3 + i && fds[3 + i].fd == o.Fd && fds[3 + i].revents) {
      for (;;) {
        const size_t left = o.Data.size() - o.Offset;
        if (left == 0) break;
        const ssize_t n = write(o.Fd, o.Data.data() + o.Offset, std::min<size_t>(left, 65536));
        if (n > 0) {
          o.Offset += static_cast<size_t>(n);
          o.Deadline = now + kStepTime;
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN waits for room; a paste that closed its end has gone.
        if (n < 0 && errno != EAGAIN) o.Offset = o.Data.size();
        break;
      }
    }
    if (o.Offset < o.Data.size() && now > o.Deadline) {
      dropped = true;
      o.Offset = o.Data.size();
    }
  }
  std::erase_if(FOutgoing, [](const TOutgoing& o) {
    if (o.Offset < o.Data.size()) return false;
    close(o.Fd);
    return true;
  });
  if (dropped) Tell("a program stopped taking the result half-way; its transfer is dropped");
}

void TWatch::CloseIncoming() {
  if (FIncoming.Fd >= 0) close(FIncoming.Fd);
  FIncoming.Fd = -1;
  Wipe(FIncoming.Data.data(), FIncoming.Data.size());
  FIncoming.Data.clear();
}

TRead TWatch::Read(const TOffer& offer, const char* type, uint64_t seen, TSecretString& data,
                   std::string& why) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    why = std::string("no pipe to read it through: ") + std::strerror(errno);
    return TRead::Failed;
  }
  zwlr_data_control_offer_v1_receive(offer.Proxy, type, ends[1]);
  wl_display_flush(FDisplay);
  close(ends[1]);
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  FIncoming = TIncoming{ends[0], {}, TClock::now() + kStepTime, false, false, {}};
  // A newer copy or a signal to end is seen while the copy comes.
  WaitFor([this, seen] { return FQuit || FCopies != seen || FIncoming.Fd < 0; }, kForever);
  if (FIncoming.Fd >= 0 || FIncoming.TooLarge) {
    const bool tooLarge = FIncoming.TooLarge;
    CloseIncoming();
    return tooLarge ? TRead::TooLarge : FQuit ? TRead::Ended : TRead::Superseded;
  }
  if (!FIncoming.Failure.empty()) {
    why = FIncoming.Failure;
    CloseIncoming();
    return TRead::Failed;
  }
  data = std::move(FIncoming.Data);
  FIncoming.Data.clear();
  return TRead::Whole;
}

}  // namespace tavrin::cli::wayland
