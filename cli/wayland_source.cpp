// The Wayland watch's results: each set as a source of our own, served to
// every paste until the compositor cancels it.
#include "cli/wayland_parts.h"

namespace tavrin::cli::wayland {

void TWatch::OnSend(void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd) {
  auto* source = static_cast<TSource*>(data);
  TWatch* self = source->Watch;
  static const std::shared_ptr<const std::string> secret =
      std::make_shared<const std::string>("secret");
  std::shared_ptr<const void> keep;
  std::string_view served;
  if (std::any_of(std::begin(kTextTypes), std::end(kTextTypes),
                  [type](const char* t) { return std::strcmp(t, type) == 0; }) ||
      std::strcmp(type, kText) == 0) {
    keep = source->Text;
    served = *source->Text;
  } else if (source->Latin1 && std::strcmp(type, kString) == 0) {
    keep = source->Latin1;
    served = source->Latin1->View();
  } else if (source->Private && std::strcmp(type, kHint) == 0) {
    keep = secret;
    served = *secret;
  } else if (std::strcmp(type, kWatcherResultMark) == 0) {
    static const std::shared_ptr<const std::string> mark = std::make_shared<const std::string>("1");
    keep = mark;
    served = *mark;  // only its presence tells
  } else {
    close(fd);
    return;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  self->FOutgoing.push_back({fd, std::move(keep), served, 0, TClock::now() + kStepTime});
}

void TWatch::OnCancelled(void* data, zwlr_data_control_source_v1* proxy) {
  auto* source = static_cast<TSource*>(data);
  TWatch* self = source->Watch;
  // A newer copy replaced it; pastes under way still get the whole text.
  if (self->FCurrent == source) {
    self->FCurrent = nullptr;
    self->FReplaced.reset();
    self->FClearAt.reset();
  }
  zwlr_data_control_source_v1_destroy(proxy);
  std::erase_if(self->FSources, [source](const std::unique_ptr<TSource>& s) { return s.get() == source; });
}

void TWatch::Offer(TSecretString text, bool decrypted) {
  static const zwlr_data_control_source_v1_listener listener{OnSend, OnCancelled};
  auto source = std::make_unique<TSource>(
      TSource{this, zwlr_data_control_manager_v1_create_data_source(FManager),
              std::make_shared<const TSecretString>(std::move(text)), decrypted, nullptr});
  if (std::optional<TSecretString> latin1 = Latin1Of(*source->Text))
    source->Latin1 = std::make_shared<const TSecretString>(std::move(*latin1));
  zwlr_data_control_source_v1_add_listener(source->Proxy, &listener, source.get());
  for (const char* t : kTextTypes) zwlr_data_control_source_v1_offer(source->Proxy, t);
  zwlr_data_control_source_v1_offer(source->Proxy, kText);
  if (source->Latin1) zwlr_data_control_source_v1_offer(source->Proxy, kString);
  if (decrypted) zwlr_data_control_source_v1_offer(source->Proxy, kHint);
  zwlr_data_control_source_v1_offer(source->Proxy, FOwnMark.c_str());
  zwlr_data_control_source_v1_offer(source->Proxy, kWatcherResultMark);
  zwlr_data_control_device_v1_set_selection(FDevice, source->Proxy);
  wl_display_flush(FDisplay);
  FLast = source->Text;
  FLastPrivate = decrypted;
  FReplaced.reset();
  if (decrypted && FOptions.ClearAfter > 0)
    FClearAt = TClock::now() + std::chrono::seconds(FOptions.ClearAfter);
  else
    FClearAt.reset();
  FCurrent = source.get();
  FSources.push_back(std::move(source));
}

void TWatch::Undo() {
  Sync();
  if (!FReplaced || !Owning()) {
    Tell("nothing to undo: the clipboard no longer holds the watch's last result");
    return;
  }
  // The copy as it was, served by us and known as our own.
  Offer(TSecretString(FReplaced->View()), false);
  FOwn.Remember(*FLast);
  Verbose("the last replacement is undone: the copy is back as it was");
}

void TWatch::Clear() {
  FClearAt.reset();
  // What the compositor has told is taken in first: a newer copy stays.
  Sync();
  if (!Owning() || !FCurrent->Private) return;
  zwlr_data_control_device_v1_set_selection(FDevice, nullptr);
  wl_display_flush(FDisplay);
  FCurrent = nullptr;
  FReplaced.reset();
  Verbose("the decrypted text is cleared from the clipboard after " +
          std::to_string(FOptions.ClearAfter) + " s");
}

milliseconds TWatch::UntilDue(milliseconds limit) const {
  if (!FClearAt) return limit;
  const auto left = std::chrono::duration_cast<milliseconds>(*FClearAt - TClock::now());
  return std::clamp(left, milliseconds(0), limit);
}

void TWatch::Leave() {
  const bool owning = Owning();
  WaitFor([this] { return FOutgoing.empty(); }, kStepTime);
  if (!FOutgoing.empty()) Tell("a program stopped taking the result half-way; its transfer is dropped");
  if (owning)
    Tell("the result leaves the clipboard with this program: Wayland has no clipboard manager to hand it to "
         "(paste it before)");
}

}  // namespace tavrin::cli::wayland
