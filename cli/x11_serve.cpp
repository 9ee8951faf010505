// The X11 watch's results: the selection owned with the transformed text,
// each request answered, large ones a piece at a time (INCR).
#include "cli/x11_parts.h"

namespace tavrin::cli::x11 {

void TWatch::Serve(const XSelectionRequestEvent& r) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = FDisplay;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  // Clients of old name no property: the target is the property then.
  const Atom property = r.property != None ? r.property : r.target;
  const bool ours = r.selection == FClipboard && FResult && (r.time == CurrentTime || r.time >= FOwnedAt);
  bool given = false;
  if (ours) given = r.target == FMultiple ? r.property != None && AnswerEach(r) : Answer(r, property);
  reply.property = given ? property : None;
  XSendEvent(FDisplay, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(FDisplay);
}

bool TWatch::Answer(const XSelectionRequestEvent& r, Atom property) {
  if (r.target == FTargets) {
    // Every text type the copy it replaced may have had: older programs
    // (Tk, xclip's default) ask for STRING, which is Latin-1.
    std::vector<Atom> targets{FTargets, FTimestamp, FMultiple, FUtf8, FTextPlain, FPlain, FText, FResultMark};
    if (FResult->Latin1) targets.push_back(XA_STRING);
    if (FResult->Private) targets.push_back(FHint);
    XChangeProperty(FDisplay, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
    return true;
  }
  if (r.target == FTimestamp) {
    const long at = static_cast<long>(FOwnedAt);
    XChangeProperty(FDisplay, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&at), 1);
    return true;
  }
  if (r.target == FHint && FResult->Private) {
    static const char kSecret[] = "secret";
    XChangeProperty(FDisplay, r.requestor, property, FUtf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kSecret), sizeof kSecret - 1);
    return true;
  }
  if (r.target == FResultMark) {
    // Only its presence tells: another watcher leaves the result alone.
    static const char kMark[] = "1";
    XChangeProperty(FDisplay, r.requestor, property, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kMark), sizeof kMark - 1);
    return true;
  }
  // TEXT is the owner's choice of encoding: Latin-1 where it fits, as
  // the oldest programs expect, else UTF-8.
  const bool latin1 = r.target == XA_STRING || (r.target == FText && FResult->Latin1);
  if (r.target == XA_STRING && !FResult->Latin1) return false;
  if (r.target != FUtf8 && r.target != FTextPlain && r.target != FPlain && r.target != FText &&
      !latin1)
    return false;
  const std::string_view text = latin1 ? FResult->Latin1->View() : std::string_view(FResult->Text);
  const Atom type = latin1 ? XA_STRING : r.target == FText ? FUtf8 : r.target;
  // Who reads the result: named at the end.
  if (FReaderWindows.size() < 16 && std::find(FReaderWindows.begin(), FReaderWindows.end(),
                                              r.requestor) == FReaderWindows.end()) {
    FReaderWindows.push_back(r.requestor);
    // Told when it goes: the X server gives its number to the next client.
    XSelectInput(FDisplay, r.requestor, StructureNotifyMask);
    const std::string program = ProgramOf(r.requestor);
    if (!program.empty() && FReaders.size() < 4 &&
        std::find(FReaders.begin(), FReaders.end(), program) == FReaders.end())
      FReaders.push_back(program);
  }
  if (text.size() <= FMaxPiece) {
    XChangeProperty(FDisplay, r.requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    return true;
  }
  // Too large for one request: in pieces, each when the requestor has
  // taken the one before (deleted the property).
  XSelectInput(FDisplay, r.requestor, PropertyChangeMask | StructureNotifyMask);
  const long size = static_cast<long>(text.size());
  XChangeProperty(FDisplay, r.requestor, property, FIncr, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  FOutgoing.push_back({r.requestor, property, type, FResult, text, 0, TClock::now() + kStepTime});
  return true;
}

// Several targets in one request (clipboard managers ask so): the
// property lists target and property pairs; a pair refused gets None.
bool TWatch::AnswerEach(const XSelectionRequestEvent& r) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(FDisplay, r.requestor, r.property, 0, 0x10000, False, AnyPropertyType, &type, &format,
                         &items, &after, &raw) != Success || !raw)
    return false;
  const std::unique_ptr<unsigned char, TFreeX> owned(raw);
  if (format != 32 || items % 2 != 0) return false;
  std::vector<Atom> pairs(items);
  std::memcpy(pairs.data(), raw, items * sizeof(Atom));  // Xlib hands 32-bit items as longs
  for (size_t i = 0; i < items; i += 2) {
    XSelectionRequestEvent one = r;
    one.target = pairs[i];
    one.property = pairs[i + 1];
    if (one.target == FMultiple || one.property == None || !Answer(one, one.property)) pairs[i] = None;
  }
  XChangeProperty(FDisplay, r.requestor, r.property, type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
  return true;
}

void TWatch::Continue(const XPropertyEvent& e) {
  const auto it = std::find_if(FOutgoing.begin(), FOutgoing.end(), [&e](const TOutgoing& o) {
    return o.Requestor == e.window && o.Property == e.atom;
  });
  if (it == FOutgoing.end()) return;
  const std::string_view text = it->Data;
  const size_t n = std::min(FMaxPiece, text.size() - std::min(it->Offset, text.size()));
  // The last piece is empty: it tells the requestor the text is whole.
  XChangeProperty(FDisplay, e.window, e.atom, it->Type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data() + std::min(it->Offset, text.size())),
                  static_cast<int>(n));
  XFlush(FDisplay);
  if (n == 0) {
    XSelectInput(FDisplay, e.window, StructureNotifyMask);
    FOutgoing.erase(it);
    return;
  }
  it->Offset += n;
  it->Deadline = TClock::now() + kStepTime;
}

void TWatch::FinishTransfers() {
  WaitFor({}, nullptr, kStepTime, [this] { return FOutgoing.empty(); });
  if (!FOutgoing.empty()) Tell("a program stopped taking the result half-way; its transfer is dropped");
}

std::string TWatch::NameOf(Window window) {
  XClassHint hint{};
  if (XGetClassHint(FDisplay, window, &hint)) {
    std::string name = hint.res_name ? hint.res_name : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (!name.empty()) return name;
  }
  // Qt names its selection window after the program.
  char* title = nullptr;
  if (XFetchName(FDisplay, window, &title) && title) {
    static const std::string kQt = "Qt Selection Owner for ";
    std::string name = title;
    XFree(title);
    if (name.starts_with(kQt)) return name.substr(kQt.size());
  }
  if (const std::optional<unsigned long> pid = CardinalOf(window, Intern("_NET_WM_PID"))) {
    char comm[64] = {};
    const std::string path = "/proc/" + std::to_string(*pid) + "/comm";
    if (FILE* f = std::fopen(path.c_str(), "r")) {
      const size_t n = std::fread(comm, 1, sizeof comm - 1, f);
      std::fclose(f);
      std::string name(comm, n);
      while (!name.empty() && name.back() == '\n') name.pop_back();
      return name;
    }
  }
  return {};
}

std::optional<unsigned long> TWatch::CardinalOf(Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(FDisplay, window, property, 0, 1, False, AnyPropertyType, &type, &format,
                         &items, &after, &raw) != Success ||
      !raw)
    return std::nullopt;
  const std::unique_ptr<unsigned char, TFreeX> owned(raw);
  if (format != 32 || items != 1) return std::nullopt;
  return *reinterpret_cast<const unsigned long*>(raw);
}

// Every client's resource base is as wide as ours: Xlib keeps our mask in
// the display record (private4 of its public view, after the base).
static XID ClientMask(Display* display) {
  return reinterpret_cast<_XPrivDisplay>(display)->private4;
}

std::string TWatch::ProgramOf(Window window) {
  if (std::string name = NameOf(window); !name.empty()) return name;
  // A toolkit's hidden window may name nothing; the window it calls its
  // client leader, or another of the same client (the same resource base),
  // names the program.
  if (const std::optional<unsigned long> leader = CardinalOf(window, Intern("WM_CLIENT_LEADER")))
    if (std::string name = NameOf(static_cast<Window>(*leader)); !name.empty()) return name;
  const XID mask = ClientMask(FDisplay);
  Window root = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(FDisplay, DefaultRootWindow(FDisplay), &root, &parent, &children, &count))
    return {};
  const std::unique_ptr<Window, void (*)(Window*)> owned(children, [](Window* w) {
    if (w) XFree(w);
  });
  for (unsigned int i = 0; i < count; ++i)
    if ((children[i] & ~mask) == (window & ~mask) && children[i] != window)
      if (std::string name = NameOf(children[i]); !name.empty()) return name;
  return {};
}

void TWatch::HandOver() {
  if (!Owning()) {
    FinishTransfers();
    return;
  }
  const Window manager = XGetSelectionOwner(FDisplay, FManager);
  if (manager == None) {
    FinishTransfers();
    if (FReaders.empty()) {
      Tell(
          "no clipboard manager runs: the result leaves the clipboard with this program "
          "(paste it before, or start a clipboard manager)");
      return;
    }
    // A history manager keeps the clipboard itself and takes no hand-over.
    std::string names;
    for (const std::string& n : FReaders) names += (names.empty() ? "" : ", ") + n;
    Tell(
        "the result leaves the clipboard with this program; " + names +
        " read it and may keep it in a history of its own (no program takes a hand-over: none owns "
        "CLIPBOARD_MANAGER)");
    return;
  }
  std::string name = ProgramOf(manager);
  name = name.empty() ? "the clipboard manager" : "the clipboard manager (" + name + ")";
  // The manager takes copies of the targets we list, then answers.
  std::vector<Atom> targets{FUtf8, FTextPlain, FResultMark};
  if (FResult->Private) targets.push_back(FHint);
  XChangeProperty(FDisplay, FWindow, FProperty, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
  XConvertSelection(FDisplay, FManager, FSaveTargets, FProperty, FWindow, FOwnedAt);
  XEvent ev;
  const bool answered = WaitFor(
      [this](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == FWindow && e.xselection.selection == FManager;
      },
      &ev, kHandOverTime);
  FinishTransfers();
  if (!answered)
    Tell(name + " did not answer the hand-over within " +
         std::to_string(kHandOverTime.count() / 1000) +
         " s: the result leaves the clipboard with this program");
  else if (ev.xselection.property == None)
    Tell(name + " did not take the result: it leaves the clipboard with this program");
  else
    Verbose("the result is handed to " + name);
}

}  // namespace tavrin::cli::x11
