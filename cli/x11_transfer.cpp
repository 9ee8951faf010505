// The X11 watch's copies read: their targets, and their text, in pieces
// when it is large (INCR), within step times.
#include "cli/x11_parts.h"

namespace tavrin::cli::x11 {

Time TWatch::ServerTime() {
  // A zero-length append changes nothing but tells the server's time.
  XChangeProperty(FDisplay, FWindow, FProperty, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent ev;
  if (WaitFor([this](const XEvent& e) { return e.type == PropertyNotify && e.xproperty.window == FWindow &&
                                                e.xproperty.atom == FProperty; },
              &ev, kStepTime))
    return ev.xproperty.time;
  return CurrentTime;
}

bool TWatch::Read(Atom target, Time at, std::string& data, Atom& type, std::string& why) {
  data.clear();
  XDeleteProperty(FDisplay, FWindow, FProperty);
  XConvertSelection(FDisplay, FClipboard, target, FProperty, FWindow, at);
  XEvent ev;
  if (!WaitFor([this](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == FWindow; },
               &ev, kStepTime, [this] { return FQuit; })) {
    why = FQuit ? "the watch was told to end" : "its program did not answer in time";
    return false;
  }
  if (ev.xselection.property == None) {
    why = "its program gave no such text (it may have ended)";
    return false;
  }
  // The property whole, and taken away: an empty one after INCR ends it.
  const auto take = [this](std::string& out, Atom& kind, bool& empty) {
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(FDisplay, FWindow, FProperty, 0, 0x1fffffff, True, AnyPropertyType, &kind, &format,
                           &items, &after, &raw) != Success)
      return false;
    const std::unique_ptr<unsigned char, TFreeX> owned(raw);
    // Xlib hands 32-bit items as longs.
    const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    if (raw) out.append(reinterpret_cast<const char*>(raw), items * unit);
    empty = items == 0;
    return true;
  };
  bool empty = false;
  if (!take(data, type, empty)) {
    why = "its text could not be read from the display";
    return false;
  }
  if (type != FIncr) return true;
  // In pieces: each arrives as a new value of the property, which taking
  // it (deleting) asks for the next; an empty piece ends the text.
  data.clear();
  for (;;) {
    if (!WaitFor([this](const XEvent& e) { return e.type == PropertyNotify && e.xproperty.window == FWindow &&
                                                  e.xproperty.atom == FProperty &&
                                                  e.xproperty.state == PropertyNewValue; },
                 &ev, kStepTime, [this] { return FQuit; })) {
      why = FQuit ? "the watch was told to end" : "its program stopped sending the text half-way";
      return false;
    }
    if (!take(data, type, empty)) {
      why = "its text could not be read from the display";
      return false;
    }
    if (empty) return true;
  }
}

std::vector<Atom> TWatch::Targets(Time at, std::string& why) {
  std::string data;
  Atom type = None;
  std::vector<Atom> targets;
  if (!Read(FTargets, at, data, type, why)) return targets;
  const size_t n = data.size() / sizeof(long);
  for (size_t i = 0; i < n; ++i) {
    long atom;
    std::memcpy(&atom, data.data() + i * sizeof(long), sizeof atom);
    targets.push_back(static_cast<Atom>(atom));
  }
  return targets;
}

}  // namespace tavrin::cli::x11
