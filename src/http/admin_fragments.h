// The HTML fragments the administration pages' templates take in (option
// lists and the tables of users, cameras and channels), built from rows the
// store read, in Windows-1251. Their links come from http/routes.h.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "data/records.h"
#include "data/table_reads.h"

namespace lumotra {

// A read that did not open gives the fixed start alone (a table without its
// closing tag); a read that failed among its rows rethrows that failure.
std::string ManufacturersOptions(const TRowsRead<TNamedRow>& manufacturers);
std::string ChannelsOptions(const TRowsRead<TNamedRow>& channels, int32_t selected_channel);
std::string UsersTable(const TRowsRead<TUserInfo>& users);
std::string CamsTable(const TRowsRead<TCamListRow>& cams);
std::string ChannelsTable(const TRowsRead<TChannelInfo>& channels);

}  // namespace lumotra
