// The Wayland watch's results: each set as a source of our own, served to
// every paste until the compositor cancels it.
#include "cli/wayland_parts.h"

namespace tavrin::cli::wayland {

void TWatch::OnSend(void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd) {
  auto* source = static_cast<TSource*>(data);
  TWatch* self = source->Watch;
  std::shared_ptr<const std::string> text;
  if (std::any_of(std::begin(kTextTypes), std::end(kTextTypes), [type](const char* t) { return std::strcmp(t, type) == 0; }))
    text = source->Text;
  else if (source->Private && std::strcmp(type, kHint) == 0)
    text = std::make_shared<const std::string>("secret");
  if (!text) {
    close(fd);
    return;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  self->FOutgoing.push_back({fd, std::move(text), 0, TClock::now() + kStepTime});
}

void TWatch::OnCancelled(void* data, zwlr_data_control_source_v1* proxy) {
  auto* source = static_cast<TSource*>(data);
  TWatch* self = source->Watch;
  // A newer copy replaced it; pastes under way still get the whole text.
  if (self->FCurrent == source) self->FCurrent = nullptr;
  zwlr_data_control_source_v1_destroy(proxy);
  std::erase_if(self->FSources, [source](const std::unique_ptr<TSource>& s) { return s.get() == source; });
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
