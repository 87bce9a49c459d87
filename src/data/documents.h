// XML documents and HTML fragments built from the tables, in Windows-1251.
// Each call runs one query on its own connection. Threads: any, concurrently.
#pragma once

#include <cstdint>
#include <string>

#include "data/markup.h"  // XMLEncode

namespace lumotra {

// XML documents: a database failure gives the rows completed so far inside
// the root element (the empty root when nothing could be read). Password
// elements carry kUnchangedSecret (empty when no camera password is stored),
// never a stored secret.
std::string GetCamModelsXML(int32_t manufacturer_id);  // 0: every model
std::string GetManufacturersXML();
std::string GetChannelsXML();
std::string GetChannelXML(int32_t channel);
std::string GetCamsXML();
std::string GetUsersXML();
std::string GetUserXML(int32_t user_id);
std::string GetCamXML(int32_t cam_id);
std::string GetCamModelXML(int32_t model_id);

// The channels a viewer's page names and lists first, as elements to put in
// a document: every channel that has a camera, a name other than the
// seeded "Канал N", or is switched off, in channel order:
//   <channel id="N" state="1|0" named="1|0"><name>encoded</name>
//   <camera id="K">encoded camera name</camera>...</channel>
// Empty when the tables cannot be read.
std::string GetNotableChannelElements();

// HTML fragments. When the query cannot be opened they give their fixed
// part only; a failure while reading rows throws std::runtime_error.
std::string GetManufacturersOptions();
std::string GetChannelsOptions(int32_t selected_channel);
std::string GetUsersTable();
std::string GetCamsTable();
std::string GetChannelsTable();

}  // namespace lumotra
