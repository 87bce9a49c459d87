/*
 * Turns a snapshot into text in one pass: the server's families, then the channels', then the
 * cameras', all appended to one Writer whose string is handed back at the end. The text format
 * wants the samples of a family together under its headings, so the code loops over the rows once
 * per family and not over the families once per row. An absent value leaves the headings in place
 * and drops just the sample.
 */
#include "http/metrics_format.h"

#include <charconv>

namespace lumotra {

namespace {

// Shortest text that reads back as the same double.
std::string Number(double v) {
  // The shortest form of a double takes at most 24 characters, so 32 cannot run out and the error
  // code needs no test.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Signed and unsigned counters have their own overloads, so neither is converted to double, which
// would lose digits above 2^53.
std::string Number(int64_t v) { return std::to_string(v); }
std::string Number(uint64_t v) { return std::to_string(v); }

// Collects the page text. Family must come before the samples it heads, because Sample takes its
// name from the family opened last.
class Writer {
 public:
  // Opens a family: its HELP and TYPE lines.
  void Family(std::string_view name, std::string_view type, std::string_view help) {
    name_ = name;
    Append("# HELP ", name, " ", help, "\n# TYPE ", name, " ", type, "\n");
  }
  // One sample of the open family; `labels` is "" or `a="1",b="2"`.
  void Sample(std::string_view labels, const std::string& value) {
    // Without labels the braces are left out too: a value of 5 gives the name, a space and 5.
    if (labels.empty())
      Append(name_, " ", value, "\n");
    else
      Append(name_, "{", labels, "} ", value, "\n");
  }
  // Moves the text out, so this is the last call on a writer.
  std::string Take() { return std::move(out_); }

 private:
  template <class... T>
  void Append(const T&... parts) {
    (out_.append(parts), ...);
  }
  std::string out_;
  // A copy of the open family's name, so the view passed to Family need not outlive that call.
  std::string name_;
};

std::string ChannelLabel(const TChannelMetrics& c) {
  // Channel 3 gives channel="3"; a number needs no label escaping.
  return "channel=\"" + std::to_string(c.channel) + "\"";
}

std::string CameraLabels(const TCameraMetrics& c) {
  return "camera=\"" + std::to_string(c.camera) + "\",channel=\"" + std::to_string(c.channel) + "\"";
}

void WriteServer(Writer& w, const TServerMetrics& s) {
  w.Family("lumotra_open_connections", "gauge", "HTTP connections open now.");
  w.Sample("", Number(s.open_connections));
  w.Family("lumotra_refused_connections_total", "counter",
           "Connections refused because a connection limit was reached.");
  w.Sample("", Number(s.refused_connections));
  w.Family("lumotra_failed_logins_total", "counter",
           "Requests refused because their credentials named no user or a wrong password.");
  w.Sample("", Number(s.failed_logins));
  w.Family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
  // When the system gave no figure the sample is missing, which a reader can tell apart from a
  // real 0.
  if (s.resident_bytes) w.Sample("", Number(*s.resident_bytes));
  w.Family("process_threads", "gauge", "Threads of the process.");
  if (s.threads) w.Sample("", Number(*s.threads));
}

// One family over every channel; `value` gives the sample or nothing.
template <class Value>
void ChannelFamily(Writer& w, const std::vector<TChannelMetrics>& channels, std::string_view name,
                   std::string_view type, std::string_view help, Value value) {
  w.Family(name, type, help);
  // A channel for which `value` returns nothing is skipped in this family and still appears in the
  // others.
  for (const TChannelMetrics& c : channels)
    if (std::optional<std::string> v = value(c)) w.Sample(ChannelLabel(c), *v);
}

void WriteChannels(Writer& w, const std::vector<TChannelMetrics>& cs) {
  ChannelFamily(w, cs, "lumotra_channel_viewers", "gauge", "MJPEG streams of the channel open now.",
                [](const TChannelMetrics& c) { return std::optional(Number(c.viewers)); });
  ChannelFamily(w, cs, "lumotra_channel_parts_sent_total", "counter", "MJPEG parts sent to viewers.",
                [](const TChannelMetrics& c) { return std::optional(Number(c.parts_sent)); });
  ChannelFamily(w, cs, "lumotra_channel_bytes_sent_total", "counter",
                "Bytes of MJPEG parts (headers and frames) sent to viewers.",
                [](const TChannelMetrics& c) { return std::optional(Number(c.bytes_sent)); });
  ChannelFamily(w, cs, "lumotra_channel_frames_received_total", "counter",
                "Frames the channel's cameras delivered.",
                [](const TChannelMetrics& c) { return std::optional(Number(c.frames_received)); });
  ChannelFamily(w, cs, "lumotra_channel_frame_age_seconds", "gauge", "Age of the channel's latest frame.",
                [](const TChannelMetrics& c) -> std::optional<std::string> {
                  // A channel listed for its viewers or a running camera may have had no frame
                  // yet; writing 0 would make it look perfectly fresh.
                  if (!c.frame_age_seconds) return std::nullopt;
                  return Number(*c.frame_age_seconds);
                });
  ChannelFamily(w, cs, "lumotra_channel_cameras_running", "gauge",
                "1 while a camera of the channel is started, else 0.",
                [](const TChannelMetrics& c) { return std::optional<std::string>(c.cameras_running ? "1" : "0"); });
}

void WriteCameras(Writer& w, const std::vector<TCameraMetrics>& cams) {
  w.Family("lumotra_camera_connects_total", "counter", "Connections made to the camera.");
  for (const TCameraMetrics& c : cams) w.Sample(CameraLabels(c), Number(c.connects));
  w.Family("lumotra_camera_reconnects_total", "counter",
           "Connections made to the camera after an earlier one ended, since it was started.");
  for (const TCameraMetrics& c : cams) w.Sample(CameraLabels(c), Number(c.reconnects));
  w.Family("lumotra_camera_failures_total", "counter",
           "Failed connection attempts and ended connections, by kind.");
  // Writes a sample for each kind, zeros included, so a camera's series exist before its first
  // failure. The kind names go in unescaped and must hold no quote, backslash or line feed.
  for (const TCameraMetrics& c : cams)
    for (int k = 0; k < kCameraFailureKinds; ++k)
      w.Sample(CameraLabels(c) + ",kind=\"" + std::string(kCameraFailureNames[k]) + "\"", Number(c.failures[k]));
  w.Family("lumotra_camera_bytes_received_total", "counter", "Bytes received from the camera.");
  for (const TCameraMetrics& c : cams) w.Sample(CameraLabels(c), Number(c.bytes_received));
}

}  // namespace

// The order of these calls is the order of the page; within a part the rows keep the order of the
// snapshot's vectors.
std::string FormatMetrics(const TMetricsSnapshot& snapshot) {
  Writer w;
  WriteServer(w, snapshot.server);
  WriteChannels(w, snapshot.channels);
  WriteCameras(w, snapshot.cameras);
  return w.Take();
}

}  // namespace lumotra
