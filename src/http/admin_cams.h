// Camera administration: the edit page, the add, change and delete actions,
// the XML and picture endpoints the camera pages read, and the forms' check
// of a camera address. The running cameras are not touched: changes reach
// them through the restart action.
// Threads: request connection threads (the store and the pages are safe to share).
#pragma once

#include "http/http_message.h"

namespace lumotra {

class TPages;

class TCameraAdmin {
 public:
  explicit TCameraAdmin(const TPages& pages) : pages_(pages) {}

  // A refused action answers the error page headed "Ошибка!" with the first
  // failed check's text and writes and logs nothing; a done change logs one
  // debug line and redirects to /admin/cams.html. The changing actions first
  // refuse cross-site requests (RefuseCrossSite). Camera passwords never
  // leave: pages and documents carry the "unchanged" marker instead.
  //
  // The edit form of camera "cam_id": admin/editcam.html with the camera's
  // placeholders filled (texts encoded, the channel list with its channel
  // selected, the marker for a stored password); nothing else is expanded.
  void HandleEditCamPage(const THttpRequest& req, THttpResponse& res);
  // Adds a camera: name (trimmed), model (its stream path and command paths
  // become the camera's), host (trimmed), port (1..65535, also the PTZ
  // port), channel (1..1024), user and password (trimmed), checked in that
  // order.
  void HandleAddCam(const THttpRequest& req, THttpResponse& res);
  // Overwrites camera "cam_id" (a number; not looked up): name and host
  // trimmed, port, PTZ port and channel checked as on add, user, password,
  // stream path and the command paths stored exactly as sent; the marker as
  // password keeps the stored one.
  void HandleEditCam(const THttpRequest& req, THttpResponse& res);
  // Deletes camera "cam_id" when it exists.
  void HandleDelCam(const THttpRequest& req, THttpResponse& res);
  // The XML documents, sent with their length and the default content type;
  // an id that is missing or not a number reads as 0 (all models for
  // "manufacturer_id", no row for the others).
  void HandleCamsXml(const THttpRequest& req, THttpResponse& res);
  void HandleCamInfoXml(const THttpRequest& req, THttpResponse& res);  // "cam_id"
  void HandleCamManufacturersXml(const THttpRequest& req, THttpResponse& res);
  void HandleCamModelsXml(const THttpRequest& req, THttpResponse& res);     // "manufacturer_id"
  void HandleCamModelInfoXml(const THttpRequest& req, THttpResponse& res);  // "model_id"
  // The Photo bytes of model "model_id" as image/jpeg, whatever they hold;
  // an empty 200 with nothing set when the model does not exist.
  void HandleModelImage(const THttpRequest& req, THttpResponse& res);

  // The camera forms' check (admin_camera_check.cpp), an administrator's
  // action under the cross-site rule that writes nothing: one connection to
  // "cam_host":"cam_port" asking for "cam_path" (empty: the path of model
  // "cam_model") with "cam_user" and "cam_password" (the marker: the stored
  // password of "cam_id"), under the camera side's caps (camera_check.h).
  // Answers <camcheck reason=".." http_status=".." auth_scheme=".." ms="..">
  // with <image> (the first JPEG in Base64) when one came; reason "address"
  // for a missing host or a port outside 1..65535.
  void HandleCheckCam(const THttpRequest& req, THttpResponse& res);

 private:
  const TPages& pages_;
};

}  // namespace lumotra
