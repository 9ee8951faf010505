// A program that copies to a Wayland clipboard through data-control, for
// what the watch's tests need and wl-copy cannot do: a copy marked private,
// or a program slow to give its text.
//   wayland_clipboard_peer [--secret] [--delay MS] TEXT
// prints "copied" once its copy is the selection, serves it, and ends when
// a newer copy replaces it.
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

wl_seat* gSeat = nullptr;
zwlr_data_control_manager_v1* gManager = nullptr;
std::string gText;
bool gSecret = false;
int gDelayMs = 0;
bool gCancelled = false;

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !gSeat)
    gSeat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
    gManager = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

void WriteAll(int fd, const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void OnSend(void*, zwlr_data_control_source_v1*, const char* type, int32_t fd) {
  if (gDelayMs) usleep(static_cast<useconds_t>(gDelayMs) * 1000);
  WriteAll(fd, std::strcmp(type, "x-kde-passwordManagerHint") == 0 ? std::string("secret") : gText);
  close(fd);
}
void OnCancelled(void*, zwlr_data_control_source_v1*) { gCancelled = true; }

// The device tells of every selection; the peer only keeps the last offer
// until the next, to let it go.
zwlr_data_control_offer_v1* gOffer = nullptr;
void OnDataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  if (gOffer) zwlr_data_control_offer_v1_destroy(gOffer);
  gOffer = offer;
}
void OnSelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
void OnFinished(void*, zwlr_data_control_device_v1*) {}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  for (; i < argc - 1; ++i) {
    if (std::strcmp(argv[i], "--secret") == 0)
      gSecret = true;
    else if (std::strcmp(argv[i], "--delay") == 0 && i + 1 < argc - 1)
      gDelayMs = std::atoi(argv[++i]);
    else
      break;
  }
  if (i != argc - 1) {
    std::fprintf(stderr, "usage: wayland_clipboard_peer [--secret] [--delay MS] TEXT\n");
    return 2;
  }
  gText = argv[i];
  signal(SIGPIPE, SIG_IGN);
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "wayland_clipboard_peer: no Wayland compositor to reach\n");
    return 2;
  }
  static const wl_registry_listener registryListener{OnGlobal, OnGlobalRemove};
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, nullptr);
  wl_display_roundtrip(display);
  if (!gSeat || !gManager) {
    std::fprintf(stderr, "wayland_clipboard_peer: the compositor has no seat or no data-control\n");
    return 2;
  }
  zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(gManager, gSeat);
  static const zwlr_data_control_device_v1_listener deviceListener{OnDataOffer, OnSelection, OnFinished, OnSelection};
  zwlr_data_control_device_v1_add_listener(device, &deviceListener, nullptr);
  zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(gManager);
  static const zwlr_data_control_source_v1_listener sourceListener{OnSend, OnCancelled};
  zwlr_data_control_source_v1_add_listener(source, &sourceListener, nullptr);
  for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"})
    zwlr_data_control_source_v1_offer(source, type);
  if (gSecret) zwlr_data_control_source_v1_offer(source, "x-kde-passwordManagerHint");
  zwlr_data_control_device_v1_set_selection(device, source);
  // Once the compositor has answered on a queue of its own, the copy is the
  // selection; a paste asked meanwhile waits for the loop below, so "copied"
  // is never held back by a slow answer.
  wl_event_queue* queue = wl_display_create_queue(display);
  wl_display_roundtrip_queue(display, queue);
  std::puts("copied");
  std::fflush(stdout);
  while (!gCancelled && wl_display_dispatch(display) != -1) {
  }
  if (gOffer) zwlr_data_control_offer_v1_destroy(gOffer);
  zwlr_data_control_source_v1_destroy(source);
  zwlr_data_control_device_v1_destroy(device);
  zwlr_data_control_manager_v1_destroy(gManager);
  wl_seat_destroy(gSeat);
  wl_registry_destroy(registry);
  wl_event_queue_destroy(queue);
  wl_display_disconnect(display);
  return 0;
}
