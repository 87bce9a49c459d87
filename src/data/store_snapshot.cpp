/*
 * Fills the snapshot one table at a time through separate read calls and stops at the first false,
 * leaving the later members as they were.
 */
#include "data/store_snapshot.h"

#include "data/record_ops.h"

namespace lumotra {

bool ReadStoreSnapshot(TStoreSnapshot& out, std::string& failed) {
  if (!GetStoredUsers(out.users))
    failed = "the Users table";
  else if (!GetCamInfoList(out.cams, &out.cam_ids))
    failed = "the Cams table";
  else if (!GetChannelInfoList(out.channels))
    failed = "the Channels table";
  else if (!GetSettings(out.settings))
    failed = "the Settings row";
  else
    return true;
  return false;
}

}  // namespace lumotra
