/*
 * Creates every channel up front, passes incoming frames to them and copies settings rows onto
 * them. Channel does the range check for the other methods, which treat its null as a number to
 * skip.
 */
#include "core/channel_table.h"

#include <vector>

#include "data/record_ops.h"
#include "data/records.h"

namespace lumotra {

TChannelTable::TChannelTable() {
  for (int n = 1; n <= kChannelCount; ++n) channels_[n] = std::make_unique<TChannel>();
}

TChannel* TChannelTable::Channel(int n) const {
  if (n < 1 || n > kChannelCount) return nullptr;
  return channels_[n].get();
}

bool TChannelTable::DeliverFrame(int channel, const char* data, int size) {
  TChannel* c = Channel(channel);
  if (!c) return false;
  c->StoreFrame(data, size);
  // Loaded once, so the pointer tested is the one called, and only after the store, so the
  // listener finds the new frame.
  if (TFrameListener* listener = listener_.load()) listener->FrameStored(channel);
  return true;
}

void TChannelTable::LoadChannels() {
  std::vector<TChannelInfo> rows;
  GetChannelInfoList(rows);  // on failure, the rows read before it
  ApplyChannels(rows);
}

void TChannelTable::ApplyChannels(const std::vector<TChannelInfo>& rows) {
  for (const TChannelInfo& row : rows) {
    TChannel* c = Channel(row.ChannelID);
    if (!c) continue;
    // Held across both setters, which lock again recursively, so another holder never sees half a
    // row applied.
    ChannelLock lock(*c);
    c->SetActive(row.ChannelState);
    c->SetMaxFPS(row.ChannelMaxFPS);
  }
}

}  // namespace lumotra
