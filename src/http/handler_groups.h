// Every handler group of the URL table, each built from the narrow parts it
// uses, and the one way to run a table row's handler on its group.
// Threads: built and destroyed with the server (owner thread); Run on
// request connection threads (the groups hold references only).
#pragma once

#include <tuple>

#include "http/admin_cams.h"
#include "http/admin_channels.h"
#include "http/admin_users.h"
#include "http/control_endpoints.h"
#include "http/metrics_endpoint.h"
#include "http/static_files.h"
#include "http/url_table.h"
#include "http/video_endpoints.h"
#include "http/viewer_documents.h"

namespace lumotra {

class THandlerGroups {
 public:
  THandlerGroups(TVideoHandlers video, TControlHandlers control, TCameraAdmin cameras,
                 TUserAdmin users, TChannelAdmin channels, TMetricsHandler metrics,
                 TViewerDocuments viewer, TStaticFiles files)
      : groups_(video, control, cameras, users, channels, metrics, viewer, files) {}

  void Run(const THandler& handler, const THttpRequest& req, THttpResponse& res) {
    std::visit([&]<class Group>(
                   THandlerOf<Group> method) { (std::get<Group>(groups_).*method)(req, res); },
               handler);
  }

 private:
  std::tuple<TVideoHandlers, TControlHandlers, TCameraAdmin, TUserAdmin, TChannelAdmin,
             TMetricsHandler, TViewerDocuments, TStaticFiles>
      groups_;
};

}  // namespace lumotra
