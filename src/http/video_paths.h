// The two video prefixes (the MJPEG stream's and the JPEG snapshot's), as
// the settings give them: read by the dispatcher and the page templates,
// changed by the settings action and the coordinator.
// Threads: any, under its own lock.
#pragma once

#include <mutex>
#include <string>

namespace lumotra {

class TVideoPaths {
 public:
  std::string MJPEG() const {
    std::lock_guard lock(mu_);
    return mjpeg_;
  }
  std::string JPEG() const {
    std::lock_guard lock(mu_);
    return jpeg_;
  }
  void SetMJPEG(std::string path) {
    std::lock_guard lock(mu_);
    mjpeg_ = std::move(path);
  }
  void SetJPEG(std::string path) {
    std::lock_guard lock(mu_);
    jpeg_ = std::move(path);
  }

 private:
  mutable std::mutex mu_;
  std::string mjpeg_;
  std::string jpeg_;
};

}  // namespace lumotra
