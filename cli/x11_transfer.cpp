// The X11 watch's copies read: their targets, and their text, in pieces
// when it is large (INCR), within step times and the copy's size limit.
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

void TWatch::NewReader() {
  // The old window stays a while: a program still answering there would
  // meet an error, and some end on one (xclip), taking their copy along.
  // It just waits, unread, until it gives up.
  if (FReader != None) FRetired.push_back(FReader);
  if (FRetired.size() > kRetiredReaders) {
    XDestroyWindow(FDisplay, FRetired.front());
    FRetired.erase(FRetired.begin());
  }
  FReader = XCreateSimpleWindow(FDisplay, DefaultRootWindow(FDisplay), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(FDisplay, FReader, PropertyChangeMask);
}

TRead TWatch::Read(Atom target, Time at, uint64_t seen, TSecretString& data, Atom& type,
                   std::string& why) {
  data.clear();
  const TRead how = ReadWhole(target, at, seen, data, type, why);
  if (how != TRead::Whole) {
    Wipe(data.data(), data.size());
    data.clear();
    NewReader();
  }
  return how;
}

TRead TWatch::ReadWhole(Atom target, Time at, uint64_t seen, TSecretString& data, Atom& type,
                        std::string& why) {
  // A newer copy or a signal to end is seen at every step.
  const auto stopped = [this, seen] { return FQuit || FCopies != seen; };
  const auto why_stopped = [this] { return FQuit ? TRead::Ended : TRead::Superseded; };
  XConvertSelection(FDisplay, FClipboard, target, FProperty, FReader, at);
  XEvent ev;
  if (!WaitFor(
          [this](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == FReader;
          },
          &ev, kStepTime, stopped)) {
    if (stopped()) return why_stopped();
    why = "its program did not answer in time";
    return TRead::Failed;
  }
  if (ev.xselection.property == None) {
    why = "its program gave no such text (it may have ended)";
    return TRead::Failed;
  }
  bool incr = false;
  // The property whole, and taken away (an empty one after INCR ends it);
  // its size is asked first, so that nothing past the limit is fetched.
  const auto take = [&](bool& empty) {
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(FDisplay, FReader, FProperty, 0, 0, False, AnyPropertyType, &type,
                           &format, &items, &after, &raw) != Success) {
      why = "its text could not be read from the display";
      return TRead::Failed;
    }
    if (raw) XFree(raw);
    if (after > kCopyLimit - data.size()) {
      // A whole property is of no more use to its owner; a piece of INCR
      // is left, or taking it would ask for the next.
      if (!incr) XDeleteProperty(FDisplay, FReader, FProperty);
      return TRead::TooLarge;
    }
    raw = nullptr;
    if (XGetWindowProperty(FDisplay, FReader, FProperty, 0, static_cast<long>((after + 3) / 4),
                           True, AnyPropertyType, &type, &format, &items, &after,
                           &raw) != Success) {
      why = "its text could not be read from the display";
      return TRead::Failed;
    }
    const std::unique_ptr<unsigned char, TFreeX> owned(raw);
    // Xlib hands 32-bit items as longs.
    const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    if (raw) data.append(reinterpret_cast<const char*>(raw), items * unit);
    if (raw) Wipe(raw, items * unit);
    empty = items == 0;
    return TRead::Whole;
  };
  bool empty = false;
  if (const TRead how = take(empty); how != TRead::Whole) return how;
  if (type != FIncr) return TRead::Whole;
  incr = true;
  // In pieces: the owner tells the size it knows at least, then each piece
  // arrives as a new value of the property, which taking it (deleting)
  // asks for the next; an empty piece ends the text.
  long announced = 0;
  if (data.size() >= sizeof announced) std::memcpy(&announced, data.data(), sizeof announced);
  data.clear();
  if (announced > 0 && static_cast<unsigned long>(announced) > kCopyLimit) return TRead::TooLarge;
  for (;;) {
    if (!WaitFor(
            [this](const XEvent& e) {
              return e.type == PropertyNotify && e.xproperty.window == FReader &&
                     e.xproperty.atom == FProperty && e.xproperty.state == PropertyNewValue;
            },
            &ev, kStepTime, stopped)) {
      if (stopped()) return why_stopped();
      why = "its program stopped sending the text half-way";
      return TRead::Failed;
    }
    if (const TRead how = take(empty); how != TRead::Whole) return how;
    if (empty) return TRead::Whole;
  }
}

TRead TWatch::Targets(Time at, uint64_t seen, std::vector<Atom>& targets, std::string& why) {
  TSecretString data;
  Atom type = None;
  targets.clear();
  const TRead how = Read(FTargets, at, seen, data, type, why);
  if (how != TRead::Whole) return how;
  const size_t n = data.size() / sizeof(long);
  for (size_t i = 0; i < n; ++i) {
    long atom;
    std::memcpy(&atom, data.data() + i * sizeof(long), sizeof atom);
    targets.push_back(static_cast<Atom>(atom));
  }
  if (targets.empty()) {
    why = "its program named no kind of data it has";
    return TRead::Failed;
  }
  return TRead::Whole;
}

}  // namespace tavrin::cli::x11
