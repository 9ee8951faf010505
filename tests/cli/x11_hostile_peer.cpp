// Test-only X11 programs that misbehave beside the watch, as some real
// ones do or could:
//
//   x11_hostile_peer endless-incr [--targets]  a copy whose text (or TARGETS
//                                              list) comes in INCR pieces
//                                              without end
//   x11_hostile_peer big-property MB           a copy whose text is one
//                                              property of MB megabytes
//   x11_hostile_peer reserve                   takes every copy of another
//                                              program and serves it again
//                                              itself, as synchronisers and
//                                              history managers do
//   x11_hostile_peer silent-manager            owns CLIPBOARD_MANAGER and
//                                              never answers SAVE_TARGETS
//   x11_hostile_peer owned SELECTION           exits 0 when a program owns
//                                              the selection (a test's wait)
//
// Each prints one line when it is in place ("copied", "reserving",
// "managing"), and the reserver one line per copy it served again.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

Display* gDisplay;
Window gWindow;
Atom gClipboard, gTargets, gUtf8, gIncr, gManager, gProperty;

Atom Intern(const char* name) { return XInternAtom(gDisplay, name, False); }

// The next event, or false after limitMs without one.
bool NextEvent(XEvent& ev, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!XPending(gDisplay)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(gDisplay), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
  XNextEvent(gDisplay, &ev);
  return true;
}

void Reply(const XSelectionRequestEvent& r, Atom property) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  reply.property = property;
  XSendEvent(gDisplay, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(gDisplay);
}

void Own() {
  XSetSelectionOwner(gDisplay, gClipboard, gWindow, CurrentTime);
  std::printf("copied\n");
  std::fflush(stdout);
}

void GiveTargets(const XSelectionRequestEvent& r, Atom property) {
  const Atom targets[] = {gTargets, gUtf8};
  XChangeProperty(gDisplay, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(targets), 2);
}

// Pieces of 64 KiB, the next each time the requestor takes one, until it
// stops taking them for 10 s. The requestor's memory is what grows.
int EndlessIncr(bool targets) {
  Own();
  const std::string piece(65536, 'x');
  const std::vector<long> atoms(piece.size() / 4, static_cast<long>(gUtf8));
  std::vector<std::pair<Window, Atom>> feeding;
  unsigned long long sent = 0;
  XEvent ev;
  while (NextEvent(ev, 10000)) {
    if (ev.type == SelectionRequest) {
      const XSelectionRequestEvent& r = ev.xselectionrequest;
      const Atom property = r.property != None ? r.property : r.target;
      const Atom endless = targets ? gTargets : gUtf8;
      if (r.target == gTargets && !targets) {
        GiveTargets(r, property);
      } else if (r.target == endless) {
        XSelectInput(gDisplay, r.requestor, PropertyChangeMask);
        const long size = 1L << 30;
        XChangeProperty(gDisplay, r.requestor, property, gIncr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        feeding.emplace_back(r.requestor, property);
      } else {
        Reply(r, None);
        continue;
      }
      Reply(r, property);
    } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
      const auto it = std::find(feeding.begin(), feeding.end(),
                                std::make_pair(ev.xproperty.window, ev.xproperty.atom));
      if (it == feeding.end()) continue;
      // TARGETS pieces are atoms (format 32: Xlib takes them as longs),
      // text pieces bytes.
      if (targets)
        XChangeProperty(gDisplay, ev.xproperty.window, ev.xproperty.atom, XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(atoms.data()),
                        static_cast<int>(atoms.size()));
      else
        XChangeProperty(gDisplay, ev.xproperty.window, ev.xproperty.atom, gUtf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(piece.data()),
                        static_cast<int>(piece.size()));
      XFlush(gDisplay);
      sent += piece.size();
    }
  }
  std::printf("sent %llu bytes\n", sent);
  return 0;
}

// One property, grown by appends far past one request's size.
int BigProperty(long megabytes) {
  Own();
  const std::string chunk(1 << 20, 'y');
  XEvent ev;
  while (NextEvent(ev, 30000)) {
    if (ev.type != SelectionRequest) continue;
    const XSelectionRequestEvent& r = ev.xselectionrequest;
    const Atom property = r.property != None ? r.property : r.target;
    if (r.target == gTargets) {
      GiveTargets(r, property);
    } else if (r.target == gUtf8) {
      XChangeProperty(gDisplay, r.requestor, property, gUtf8, 8, PropModeReplace, nullptr, 0);
      for (long i = 0; i < megabytes; ++i)
        XChangeProperty(gDisplay, r.requestor, property, gUtf8, 8, PropModeAppend,
                        reinterpret_cast<const unsigned char*>(chunk.data()),
                        static_cast<int>(chunk.size()));
    } else {
      Reply(r, None);
      continue;
    }
    Reply(r, property);
  }
  return 0;
}

// Reads CLIPBOARD as UTF8_STRING from its owner (small texts only).
bool ReadClipboard(std::string& text, Time at) {
  XDeleteProperty(gDisplay, gWindow, gProperty);
  XConvertSelection(gDisplay, gClipboard, gUtf8, gProperty, gWindow, at);
  XEvent ev;
  while (NextEvent(ev, 3000)) {
    if (ev.type != SelectionNotify) continue;
    if (ev.xselection.property == None) return false;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(gDisplay, gWindow, gProperty, 0, 0x1000000, True, AnyPropertyType, &type,
                       &format, &items, &after, &data);
    if (data) text.assign(reinterpret_cast<const char*>(data), items);
    if (data) XFree(data);
    return type == gUtf8;
  }
  return false;
}

// Every copy another program makes is read and served again from here, a
// moment later, with UTF8_STRING only; at most 200 times, so a loop it is
// part of ends.
int Reserve() {
  int fixesEvent = 0, fixesError = 0;
  if (!XFixesQueryExtension(gDisplay, &fixesEvent, &fixesError)) return 2;
  XFixesSelectSelectionInput(gDisplay, gWindow, gClipboard, XFixesSetSelectionOwnerNotifyMask);
  std::printf("reserving\n");
  std::fflush(stdout);
  std::string text;
  int served = 0;
  XEvent ev;
  while (served < 200 && NextEvent(ev, 120000)) {
    if (ev.type == fixesEvent + XFixesSelectionNotify) {
      const auto& e = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
      if (e.owner == gWindow || e.owner == None) continue;
      // A notice read late, after this peer took the clipboard itself:
      // asking would be asking itself, and no request is answered while it
      // waits. The newer owner's notice follows.
      if (XGetSelectionOwner(gDisplay, gClipboard) != e.owner) continue;
      std::string copied;
      if (!ReadClipboard(copied, e.selection_timestamp)) continue;
      text = copied;
      XSetSelectionOwner(gDisplay, gClipboard, gWindow, CurrentTime);
      ++served;
      std::printf("served again %zu bytes\n", text.size());
      std::fflush(stdout);
    } else if (ev.type == SelectionRequest) {
      const XSelectionRequestEvent& r = ev.xselectionrequest;
      const Atom property = r.property != None ? r.property : r.target;
      if (r.target == gTargets) {
        GiveTargets(r, property);
      } else if (r.target == gUtf8) {
        XChangeProperty(gDisplay, r.requestor, property, gUtf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
      } else {
        Reply(r, None);
        continue;
      }
      Reply(r, property);
    }
  }
  return 0;
}

// Owns the manager's selection, as xfce4-clipman does, and lets every
// request wait.
int SilentManager() {
  XSetSelectionOwner(gDisplay, gManager, gWindow, CurrentTime);
  if (XGetSelectionOwner(gDisplay, gManager) != gWindow) return 2;
  std::printf("managing\n");
  std::fflush(stdout);
  XEvent ev;
  while (NextEvent(ev, 120000)) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that gives up destroys its window: what is sent there after is lost, quietly.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  gDisplay = XOpenDisplay(nullptr);
  if (!gDisplay || argc < 2) return 2;
  gWindow = XCreateSimpleWindow(gDisplay, DefaultRootWindow(gDisplay), 0, 0, 1, 1, 0, 0, 0);
  gClipboard = Intern("CLIPBOARD");
  gTargets = Intern("TARGETS");
  gUtf8 = Intern("UTF8_STRING");
  gIncr = Intern("INCR");
  gManager = Intern("CLIPBOARD_MANAGER");
  gProperty = Intern("HOSTILE_DATA");
  const std::string role = argv[1];
  int code = 2;
  if (role == "endless-incr")
    code = EndlessIncr(argc > 2 && std::strcmp(argv[2], "--targets") == 0);
  else if (role == "big-property" && argc > 2)
    code = BigProperty(std::atol(argv[2]));
  else if (role == "reserve")
    code = Reserve();
  else if (role == "silent-manager")
    code = SilentManager();
  else if (role == "owned" && argc > 2)
    code = XGetSelectionOwner(gDisplay, Intern(argv[2])) != None ? 0 : 1;
  XCloseDisplay(gDisplay);
  return code;
}
