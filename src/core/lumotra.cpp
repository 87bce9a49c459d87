/*
 * Keeps a reference to the caller's owner loop without owning it.
 */
#include "core/lumotra.h"

namespace lumotra {

TLumotra::TLumotra(OwnerLoop& loop) : loop_(loop) {}

TLumotra::~TLumotra() = default;

void TLumotra::ApplySettings() {}

void TLumotra::Restart() {}

}  // namespace lumotra
