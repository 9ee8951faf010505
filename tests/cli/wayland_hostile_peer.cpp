// Test-only Wayland programs that misbehave beside the watch, through
// data-control:
//
//   wayland_hostile_peer endless   a copy whose text is written without end
//                                  (until the reader closes its end)
//   wayland_hostile_peer trickle   the same, slowly: a piece each 50 ms
//   wayland_hostile_peer reserve   takes every copy of another program and
//                                  serves it again itself, with the text
//                                  types only, as clipman does through
//                                  wl-copy
//
// Each prints one line once it is in place ("copied", "reserving"), and the
// reserver one line per copy it served again.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

constexpr const char* kTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT",
                                  "STRING"};
// Offered with our own sources, to know them; never the watch's own mark.
constexpr char kOwnMark[] = "application/x-hostile-peer";

wl_display* gDisplay = nullptr;
wl_seat* gSeat = nullptr;
zwlr_data_control_manager_v1* gManager = nullptr;
zwlr_data_control_device_v1* gDevice = nullptr;
bool gEndless = false;
bool gTrickle = false;
zwlr_data_control_source_v1* gSource = nullptr;  // its source, while the selection
zwlr_data_control_offer_v1* gNew = nullptr;      // announced, its selection not yet come
std::vector<std::string> gNewTypes;
zwlr_data_control_offer_v1* gCopy = nullptr;  // another program's copy, to read
int gServed = 0;

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !gSeat)
    gSeat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
    gManager = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

// A child writes the source's own text, so that the compositor's events go
// on meanwhile; the trickle a piece each 50 ms.
void OnSend(void* data, zwlr_data_control_source_v1*, const char*, int32_t fd) {
  if (fork() == 0) {
    const std::string piece =
        gEndless || gTrickle ? std::string(65536, 'z') : *static_cast<std::string*>(data);
    do {
      for (size_t done = 0; done < piece.size();) {
        const ssize_t n = write(fd, piece.data() + done, piece.size() - done);
        if (n <= 0) _exit(0);
        done += static_cast<size_t>(n);
      }
      if (gTrickle) usleep(50000);
    } while (gEndless || gTrickle);
    _exit(0);
  }
  close(fd);
}

void OnCancelled(void* data, zwlr_data_control_source_v1* source) {
  if (source == gSource) gSource = nullptr;
  zwlr_data_control_source_v1_destroy(source);
  delete static_cast<std::string*>(data);
}

void Offer(const std::string& text) {
  static const zwlr_data_control_source_v1_listener listener{OnSend, OnCancelled};
  gSource = zwlr_data_control_manager_v1_create_data_source(gManager);
  zwlr_data_control_source_v1_add_listener(gSource, &listener, new std::string(text));
  for (const char* type : kTypes) zwlr_data_control_source_v1_offer(gSource, type);
  zwlr_data_control_source_v1_offer(gSource, kOwnMark);
  zwlr_data_control_device_v1_set_selection(gDevice, gSource);
}

void OnOfferType(void*, zwlr_data_control_offer_v1*, const char* type) {
  gNewTypes.emplace_back(type);
}

void OnDataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  static const zwlr_data_control_offer_v1_listener listener{OnOfferType};
  if (gNew) zwlr_data_control_offer_v1_destroy(gNew);
  gNew = offer;
  gNewTypes.clear();
  zwlr_data_control_offer_v1_add_listener(offer, &listener, nullptr);
}

void OnSelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  if (!offer || offer != gNew) return;
  gNew = nullptr;
  // Our own source's offer is no copy of another program.
  const auto offers = [](const char* type) {
    return std::find(gNewTypes.begin(), gNewTypes.end(), std::string(type)) != gNewTypes.end();
  };
  if (offers(kOwnMark) || !offers(kTypes[0])) {
    zwlr_data_control_offer_v1_destroy(offer);
    return;
  }
  if (gCopy) zwlr_data_control_offer_v1_destroy(gCopy);
  gCopy = offer;
}
void OnPrimary(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
void OnFinished(void*, zwlr_data_control_device_v1*) {}

// The copy's text, read through a pipe while the compositor's events wait.
bool ReadCopy(std::string& text) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  zwlr_data_control_offer_v1_receive(gCopy, kTypes[0], ends[1]);
  wl_display_flush(gDisplay);
  close(ends[1]);
  char buffer[65536];
  for (;;) {
    pollfd fd{ends[0], POLLIN, 0};
    if (poll(&fd, 1, 3000) <= 0) break;
    const ssize_t n = read(ends[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(ends[0]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string role = argc == 2 ? argv[1] : "";
  if (role != "endless" && role != "trickle" && role != "reserve") {
    std::fprintf(stderr, "usage: wayland_hostile_peer endless|trickle|reserve\n");
    return 2;
  }
  gEndless = role == "endless";
  gTrickle = role == "trickle";
  signal(SIGPIPE, SIG_IGN);
  signal(SIGCHLD, SIG_IGN);  // writers are never waited for
  gDisplay = wl_display_connect(nullptr);
  if (!gDisplay) return 2;
  static const wl_registry_listener registryListener{OnGlobal, OnGlobalRemove};
  wl_registry* registry = wl_display_get_registry(gDisplay);
  wl_registry_add_listener(registry, &registryListener, nullptr);
  wl_display_roundtrip(gDisplay);
  if (!gSeat || !gManager) return 2;
  gDevice = zwlr_data_control_manager_v1_get_data_device(gManager, gSeat);
  static const zwlr_data_control_device_v1_listener deviceListener{OnDataOffer, OnSelection,
                                                                   OnFinished, OnPrimary};
  zwlr_data_control_device_v1_add_listener(gDevice, &deviceListener, nullptr);
  wl_display_roundtrip(gDisplay);
  if (gCopy) {  // the selection as it was before: no copy to serve again
    zwlr_data_control_offer_v1_destroy(gCopy);
    gCopy = nullptr;
  }
  if (gEndless || gTrickle) {
    Offer("");
    wl_display_roundtrip(gDisplay);
    std::puts("copied");
  } else {
    std::puts("reserving");
  }
  std::fflush(stdout);
  // At most 200 copies served again, so that a loop it is part of ends.
  while (gServed < 200 && wl_display_dispatch(gDisplay) != -1) {
    if ((gEndless || gTrickle) && !gSource) break;
    if (!gCopy) continue;
    std::string text;
    const bool read = ReadCopy(text);
    zwlr_data_control_offer_v1_destroy(gCopy);
    gCopy = nullptr;
    // An offer replaced before it was read gives nothing: as clipman, the
    // peer serves no empty copy.
    if (!read || text.empty()) continue;
    Offer(text);
    ++gServed;
    std::printf("served again %zu bytes\n", text.size());
    std::fflush(stdout);
  }
  wl_display_disconnect(gDisplay);
  return 0;
}
