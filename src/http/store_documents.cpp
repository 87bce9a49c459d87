/*
 * Joins each read of the store to the builder that turns its rows into XML or HTML, so neither
 * queries nor markup are spelled here. Lists go straight from reader to builder; a single channel,
 * user or camera passes through Found, which leaves the absent case to the builder. The functions
 * keep no state between calls.
 */
#include "http/store_documents.h"

#include <optional>
#include <vector>

#include "data/record_ops.h"
#include "data/table_reads.h"
#include "http/admin_fragments.h"
#include "http/xml_documents.h"

namespace lumotra {
namespace {

// The record a Get...Info call found, or nullopt.
template <class Record, class Get>
std::optional<Record> Found(Get&& get) {
  // Local, so whatever a failed read left in it is dropped.
  Record record;
  if (!get(record)) return std::nullopt;
  return record;
}

}  // namespace

std::string GetCamModelsXML(int32_t manufacturer_id) {
  return CamModelsXml(ReadCamModelNames(manufacturer_id));
}
std::string GetManufacturersXML() { return ManufacturersXml(ReadManufacturerNames()); }
std::string GetChannelsXML() { return ChannelsXml(ReadChannelNames()); }
std::string GetCamsXML() { return CamsXml(ReadCamNames()); }
std::string GetUsersXML() { return UsersXml(ReadUserNames()); }

std::string GetChannelXML(int32_t channel) {
  // Answered without a query; 1024 itself still goes to the store.
  if (channel > 1024) return ChannelXml(std::nullopt);
  return ChannelXml(
      Found<TChannelInfo>([&](TChannelInfo& c) { return GetChannelInfo(channel, c); }));
}

std::string GetUserXML(int32_t user_id) {
  return UserXml(Found<TUserInfo>([&](TUserInfo& u) { return GetUserInfo(user_id, u); }));
}

// The id goes in beside the record, so the builder has it even when no camera was found.
std::string GetCamXML(int32_t cam_id) {
  return CamXml(cam_id, Found<TCamInfo>([&](TCamInfo& c) { return GetCamInfo(cam_id, c); }));
}

std::string GetCamModelXML(int32_t model_id) { return CamModelXml(ReadCamModel(model_id)); }

std::string GetNotableChannelElements() {
  std::vector<TChannelInfo> channels;
  std::vector<TCamInfo> cams;
  std::vector<int32_t> ids;
  // Both lists are needed: a failed channel read skips the camera query, and either failure gives
  // an empty string.
  if (!GetChannelInfoList(channels) || !GetCamInfoList(cams, &ids)) return {};
  return NotableChannelElements(channels, cams, ids);
}

std::string GetManufacturersOptions() { return ManufacturersOptions(ReadManufacturerNames()); }
std::string GetChannelsOptions(int32_t selected_channel) {
  return ChannelsOptions(ReadChannelNames(), selected_channel);
}
std::string GetUsersTable() { return UsersTable(ReadUsers()); }
std::string GetCamsTable() { return CamsTable(ReadCamList()); }
std::string GetChannelsTable() { return ChannelsTable(ReadChannels()); }

}  // namespace lumotra
