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
    std::vector<Atom> targets{FTargets, FTimestamp, FMultiple, FUtf8, FTextPlain};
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
  if (r.target != FUtf8 && r.target != FTextPlain) return false;
  const std::string& text = FResult->Text;
  if (text.size() <= FMaxPiece) {
    XChangeProperty(FDisplay, r.requestor, property, r.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    return true;
  }
  // Too large for one request: in pieces, each when the requestor has
  // taken the one before (deleted the property).
  XSelectInput(FDisplay, r.requestor, PropertyChangeMask);
  const long size = static_cast<long>(text.size());
  XChangeProperty(FDisplay, r.requestor, property, FIncr, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  FOutgoing.push_back({r.requestor, property, r.target, FResult, 0, TClock::now() + kStepTime});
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
  const std::string& text = it->Result->Text;
  const size_t n = std::min(FMaxPiece, text.size() - std::min(it->Offset, text.size()));
  // The last piece is empty: it tells the requestor the text is whole.
  XChangeProperty(FDisplay, e.window, e.atom, it->Type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data() + std::min(it->Offset, text.size())),
                  static_cast<int>(n));
  XFlush(FDisplay);
  if (n == 0) {
    XSelectInput(FDisplay, e.window, NoEventMask);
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

void TWatch::HandOver() {
  if (!Owning()) {
    FinishTransfers();
    return;
  }
  if (XGetSelectionOwner(FDisplay, FManager) == None) {
    FinishTransfers();
    Tell("no clipboard manager runs: the result leaves the clipboard with this program "
         "(paste it before, or start a clipboard manager)");
    return;
  }
  // The manager takes copies of the targets we list, then answers.
  std::vector<Atom> targets{FUtf8, FTextPlain};
  if (FResult->Private) targets.push_back(FHint);
  XChangeProperty(FDisplay, FWindow, FProperty, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
  XConvertSelection(FDisplay, FManager, FSaveTargets, FProperty, FWindow, FOwnedAt);
  XEvent ev;
  const bool answered = WaitFor(
      [this](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == FWindow && e.xselection.selection == FManager;
      },
      &ev, milliseconds(3 * kStepTime));
  FinishTransfers();
  if (answered && ev.xselection.property != None)
    Verbose("the result is handed to the clipboard manager");
  else
    Tell("the clipboard manager did not take the result: it leaves the clipboard with this program");
}

}  // namespace tavrin::cli::x11
