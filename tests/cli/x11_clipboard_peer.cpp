// Test-only X11 clipboard programs the watch meets that xclip cannot play:
// a copier with more than one target or a slow answer, and a clipboard
// manager that keeps the clipboard when its owner ends.
//
//   x11_clipboard_peer copy [--secret] [--delay MS] [--end-after-text] TEXT
//                                                          serves TEXT until another copy
//                                                          (or until it has given it once)
//   x11_clipboard_peer manager [--multiple]                saves on SAVE_TARGETS (asking with
//                                                          MULTIPLE), then serves
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

Display* gDisplay;
Window gWindow;
Atom gClipboard, gTargets, gUtf8, gHint, gManager, gSaveTargets, gProperty, gMultiple, gPairs;

Atom Intern(const char* name) { return XInternAtom(gDisplay, name, False); }

// The next event, or false after limitMs without one.
bool NextEvent(XEvent& ev, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!XPending(gDisplay)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(gDisplay), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
  XNextEvent(gDisplay, &ev);
  return true;
}

void Reply(const XSelectionRequestEvent& r, bool given) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  reply.property = given ? (r.property != None ? r.property : r.target) : None;
  XSendEvent(gDisplay, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  // Synced, not only flushed: the server drops what a client that has
  // just ended left unprocessed, and this program may end next.
  XSync(gDisplay, False);
}

// Answers a request for CLIPBOARD with text (small texts only).
void ServeText(const XSelectionRequestEvent& r, const std::string& text, bool secret) {
  const Atom property = r.property != None ? r.property : r.target;
  if (r.target == gTargets) {
    std::vector<Atom> targets{gTargets, gUtf8};
    if (secret) targets.push_back(gHint);
    XChangeProperty(gDisplay, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
  } else if (r.target == gUtf8 || (secret && r.target == gHint)) {
    const std::string& data = r.target == gUtf8 ? text : std::string("secret");
    XChangeProperty(gDisplay, r.requestor, property, gUtf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  } else {
    return Reply(r, false);
  }
  Reply(r, true);
}

// Reads CLIPBOARD as UTF8_STRING from its owner, alone or as the one pair
// of a MULTIPLE request.
bool ReadClipboard(std::string& text, bool multiple) {
  XDeleteProperty(gDisplay, gWindow, gProperty);
  if (multiple) {
    const Atom pair[2] = {gUtf8, gProperty};
    XChangeProperty(gDisplay, gWindow, gPairs, XInternAtom(gDisplay, "ATOM_PAIR", False), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pair), 2);
  }
  XConvertSelection(gDisplay, gClipboard, multiple ? gMultiple : gUtf8, multiple ? gPairs : gProperty, gWindow,
                    CurrentTime);
  XEvent ev;
  while (NextEvent(ev, 5000)) {
    if (ev.type != SelectionNotify) continue;
    if (ev.xselection.property == None) return false;
    if (multiple) {
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(gDisplay, gWindow, gPairs, 0, 2, True, AnyPropertyType, &type, &format, &items, &after,
                         &data);
      const bool given = data && items == 2 && reinterpret_cast<const Atom*>(data)[0] == gUtf8;
      if (data) XFree(data);
      if (!given) return false;
    }
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(gDisplay, gWindow, gProperty, 0, 0x1fffffff, True, AnyPropertyType, &type, &format, &items,
                       &after, &data);
    if (data) text.assign(reinterpret_cast<const char*>(data), items);
    if (data) XFree(data);
    return type == gUtf8;
  }
  return false;
}

int Copy(const std::string& text, bool secret, int delayMs, bool endAfterText) {
  XSetSelectionOwner(gDisplay, gClipboard, gWindow, CurrentTime);
  if (XGetSelectionOwner(gDisplay, gClipboard) != gWindow) return 2;
  std::printf("copied\n");
  std::fflush(stdout);
  XEvent ev;
  // Served even after another copy took the clipboard: a slow program
  // answers what it was asked before it saw that.
  for (;;) {
    if (!NextEvent(ev, 60000)) return 0;
    if (ev.type == SelectionClear) return 0;
    if (ev.type != SelectionRequest) continue;
    if (delayMs > 0 && ev.xselectionrequest.target == gUtf8) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      ServeText(ev.xselectionrequest, text, secret);
      // Whatever came meanwhile (the newer copy) ends this program.
      while (NextEvent(ev, 100))
        if (ev.type == SelectionClear) return 0;
      continue;
    }
    ServeText(ev.xselectionrequest, text, secret);
    if (endAfterText && ev.xselectionrequest.target == gUtf8) return 0;
  }
}

int Manager(bool multiple) {
  XSetSelectionOwner(gDisplay, gManager, gWindow, CurrentTime);
  if (XGetSelectionOwner(gDisplay, gManager) != gWindow) return 2;
  std::printf("managing\n");
  std::fflush(stdout);
  std::string saved;
  bool owning = false;
  XEvent ev;
  while (NextEvent(ev, 120000)) {
    if (ev.type == SelectionClear && ev.xselectionclear.selection == gClipboard) owning = false;
    if (ev.type != SelectionRequest) continue;
    const XSelectionRequestEvent r = ev.xselectionrequest;
    if (r.selection == gClipboard && owning) {
      ServeText(r, saved, false);
    } else if (r.selection == gManager && r.target == gSaveTargets) {
      const bool read = ReadClipboard(saved, multiple);
      Reply(r, read);
      if (read) {
        XSetSelectionOwner(gDisplay, gClipboard, gWindow, CurrentTime);
        owning = true;
        std::printf("saved %zu bytes\n", saved.size());
        std::fflush(stdout);
      }
    } else {
      Reply(r, false);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  gDisplay = XOpenDisplay(nullptr);
  if (!gDisplay || argc < 2) return 2;
  gWindow = XCreateSimpleWindow(gDisplay, DefaultRootWindow(gDisplay), 0, 0, 1, 1, 0, 0, 0);
  gClipboard = Intern("CLIPBOARD");
  gTargets = Intern("TARGETS");
  gUtf8 = Intern("UTF8_STRING");
  gHint = Intern("x-kde-passwordManagerHint");
  gManager = Intern("CLIPBOARD_MANAGER");
  gSaveTargets = Intern("SAVE_TARGETS");
  gProperty = Intern("PEER_DATA");
  gMultiple = Intern("MULTIPLE");
  gPairs = Intern("PEER_PAIRS");
  const std::string role = argv[1];
  bool secret = false;
  int delayMs = 0;
  bool endAfterText = false;
  int i = 2;
  for (; role == "copy" && i < argc - 1; ++i) {
    if (std::strcmp(argv[i], "--secret") == 0) secret = true;
    else if (std::strcmp(argv[i], "--end-after-text") == 0) endAfterText = true;
    else if (std::strcmp(argv[i], "--delay") == 0 && i + 1 < argc - 1) delayMs = std::atoi(argv[++i]);
  }
  int code = 2;
  if (role == "manager") code = Manager(argc > 2 && std::strcmp(argv[2], "--multiple") == 0);
  else if (role == "copy" && i == argc - 1) code = Copy(argv[i], secret, delayMs, endAfterText);
  XCloseDisplay(gDisplay);
  return code;
}
