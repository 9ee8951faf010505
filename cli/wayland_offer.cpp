// The Wayland watch's copies: offers announced, their types, and the
// selection that makes one the copy.
#include "cli/wayland_parts.h"

namespace tavrin::cli::wayland {

void TWatch::OnDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* self = static_cast<TWatch*>(data);
  static const zwlr_data_control_offer_v1_listener listener{OnOfferType};
  self->FNew = std::make_shared<TOffer>(offer);
  zwlr_data_control_offer_v1_add_listener(offer, &listener, self->FNew.get());
}

void TWatch::OnOfferType(void* data, zwlr_data_control_offer_v1*, const char* type) {
  static_cast<TOffer*>(data)->Types.emplace_back(type);
}

void TWatch::OnSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* self = static_cast<TWatch*>(data);
  if (!offer) {
    // The copying program ended before its copy was read: nothing is left.
    if (self->FPending) self->Verbose("a copy's program ended before the copy was read; there is nothing to process");
    self->FPending.reset();
    return;
  }
  if (!self->FNew || self->FNew->Proxy != offer) return;
  std::shared_ptr<TOffer> copy = std::move(self->FNew);
  // Our own result is no copy.
  if (copy->Offers(self->FOwnMark)) return;
  ++self->FCopies;
  self->FPending = std::move(copy);
}

void TWatch::OnFinished(void* data, zwlr_data_control_device_v1*) {
  auto* self = static_cast<TWatch*>(data);
  Tell("the compositor took the clipboard away from the watch (its seat went away); the watch ends");
  self->FQuit = true;
  self->FCode = kWatchLost;
}

}  // namespace tavrin::cli::wayland
