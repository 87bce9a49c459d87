// The XML documents of the administration pages and the viewer's page, built
// from rows the store read, in Windows-1251. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/records.h"
#include "data/table_reads.h"

namespace lumotra {

// List documents: "<root>" then "<element id=\"key\">encoded name</element>"
// per row. A failed read shows the rows completed before it.
std::string CamModelsXml(const TRowsRead<TNamedRow>& models);
std::string ManufacturersXml(const TRowsRead<TNamedRow>& manufacturers);
std::string ChannelsXml(const TRowsRead<TNamedRow>& channels);
std::string CamsXml(const TRowsRead<TNamedRow>& cams);
std::string UsersXml(const TRowsRead<TNamedRow>& users);

// Record documents: the empty root element when there is no record. The
// password elements carry kUnchangedSecret (empty when the camera has no
// password), never a stored secret.
std::string UserXml(const std::optional<TUserInfo>& user);
std::string ChannelXml(const std::optional<TChannelInfo>& channel);
std::string CamXml(int32_t cam_id, const std::optional<TCamInfo>& cam);
std::string CamModelXml(const std::optional<TCamModelRow>& model);

// The channels a viewer's page names and lists first, as elements to put in
// a document: every channel that has a camera, a name other than the
// seeded "Канал N", or is switched off, in channel order:
//   <channel id="N" state="1|0" named="1|0"><name>encoded</name>
//   <camera id="K">encoded camera name</camera>...</channel>
// `cam_ids[i]` is the key of `cams[i]`.
std::string NotableChannelElements(const std::vector<TChannelInfo>& channels,
                                   const std::vector<TCamInfo>& cams,
                                   const std::vector<int32_t>& cam_ids);

}  // namespace lumotra
