// The two video prefixes (the MJPEG stream's and the JPEG snapshot's), as
// the settings give them: read by the dispatcher and the page templates,
// changed by the settings action and the coordinator.
// Threads: any, under its own lock.
#pragma once

#include <string>

#include "base/mutex.h"

namespace lumotra {

class TVideoPaths {
 public:
  std::string MJPEG() const EXCLUDES(mu_) {
    TMutexLock lock(mu_);
    return mjpeg_;
  }
  std::string JPEG() const EXCLUDES(mu_) {
    TMutexLock lock(mu_);
    return jpeg_;
  }
  void SetMJPEG(std::string path) EXCLUDES(mu_) {
    TMutexLock lock(mu_);
    mjpeg_ = std::move(path);
  }
  void SetJPEG(std::string path) EXCLUDES(mu_) {
    TMutexLock lock(mu_);
    jpeg_ = std::move(path);
  }

 private:
  mutable TMutex mu_;
  std::string mjpeg_ GUARDED_BY(mu_);
  std::string jpeg_ GUARDED_BY(mu_);
};

}  // namespace lumotra
