// The XML documents and HTML fragments as the store holds them now: each call
// reads the store once (one query on its own connection, see
// data/table_reads.h and data/record_ops.h) and builds the text from those
// rows (http/xml_documents.h, http/admin_fragments.h). Windows-1251.
// Threads: any, concurrently.
#pragma once

#include <cstdint>
#include <string>

namespace lumotra {

// XML documents: a database failure gives the rows completed so far inside
// the root element (the empty root when nothing could be read).
std::string GetCamModelsXML(int32_t manufacturer_id);  // 0: every model
std::string GetManufacturersXML();
std::string GetChannelsXML();
std::string GetChannelXML(int32_t channel);  // above 1024: the empty root
std::string GetCamsXML();
std::string GetUsersXML();
std::string GetUserXML(int32_t user_id);
std::string GetCamXML(int32_t cam_id);
std::string GetCamModelXML(int32_t model_id);

// The channels a viewer's page names first (NotableChannelElements); empty
// when the tables cannot be read.
std::string GetNotableChannelElements();

// HTML fragments. When the query cannot be opened they give their fixed
// part only; a failure while reading rows throws std::runtime_error.
std::string GetManufacturersOptions();
std::string GetChannelsOptions(int32_t selected_channel);
std::string GetUsersTable();
std::string GetCamsTable();
std::string GetChannelsTable();

}  // namespace lumotra
