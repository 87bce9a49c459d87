/*
 * Checks the record of a camera's state: which calls to Set count as a change, how a failure reads
 * as text, and how much of an overlong scheme name is kept.
 */
#include "camera/camera_health.h"

#include <gtest/gtest.h>

namespace lumotra {
namespace {

TEST(CameraHealth, OnlyARealChangeCountsAndMovesTheTime) {
  TCameraHealth health;
  EXPECT_EQ(health.Get().state, TCameraState::kIdle);
  EXPECT_TRUE(health.Set(TCameraState::kFailing, TCameraReason::kHttpStatus, 401, "Digest"));
  const auto first = health.Get().changed;
  // The same four values again: Set returns false and the stored time stays, so a failure that
  // merely repeats keeps the moment it began.
  EXPECT_FALSE(health.Set(TCameraState::kFailing, TCameraReason::kHttpStatus, 401, "Digest"));
  EXPECT_EQ(health.Get().changed, first);
  // State and reason stay the same here; a different status and no scheme are enough to count as a
  // change.
  EXPECT_TRUE(health.Set(TCameraState::kFailing, TCameraReason::kHttpStatus, 404));
  EXPECT_TRUE(health.Set(TCameraState::kDelivering));
  // Set was given a state alone, so the reason of the failure before must not linger.
  EXPECT_EQ(health.Get().reason, TCameraReason::kNone);
}

TEST(CameraHealth, ReasonTexts) {
  const struct {
    TCameraReason reason;
    int status;
    const char* scheme;
    const char* text;
  } rows[] = {
      {TCameraReason::kNone, 0, "", ""},
      {TCameraReason::kNameNotFound, 0, "", "name not found"},
      {TCameraReason::kRefused, 0, "", "refused"},
      {TCameraReason::kNoAnswer, 0, "", "no answer within 5 s"},
      {TCameraReason::kHttpStatus, 404, "", "HTTP 404"},
      {TCameraReason::kHttpStatus, 401, "Digest", "HTTP 401 (Digest)"},
      {TCameraReason::kTooLarge, 0, "", "answer too large"},
      {TCameraReason::kNotImageStream, 0, "", "not an image stream"},
      {TCameraReason::kClosed, 0, "", "closed"},
      {TCameraReason::kNoData, 0, "", "no data for 20 s"},
  };
  for (const auto& row : rows) {
    TCameraHealthView view;
    view.state = TCameraState::kFailing;
    view.reason = row.reason;
    view.http_status = row.status;
    view.auth_scheme = row.scheme;
    EXPECT_EQ(CameraReasonText(view), row.text);
  }
  EXPECT_STREQ(CameraStateName(TCameraState::kStarting), "starting");
}

TEST(CameraHealth, AHostileSchemeIsCutShort) {
  TCameraHealth health;
  health.Set(TCameraState::kFailing, TCameraReason::kHttpStatus, 401, std::string(10000, 'x'));
  // A bound, not an exact length: 10000 characters go in, at most 32 may stay.
  EXPECT_LE(health.Get().auth_scheme.size(), 32u);
}

}  // namespace
}  // namespace lumotra
