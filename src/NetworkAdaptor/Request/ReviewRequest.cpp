#include "NetworkAdaptor/Request/ReviewRequest.h"

namespace {
constexpr float kLowestPoint = 0.0f;
constexpr float kHighestPoint = 5.0f;
constexpr int kPointOutOfRange = 5;
}  // namespace

Json::Value CReviewRequest::buildBody(const ST_NET_REQUEST_REVIEW& record) {
    Json::Value body(Json::objectValue);
    body["review"] = record.review;
    // Written as a test that holds only inside the range, so a NaN point goes as 5 too.
    if (record.point >= kLowestPoint && record.point <= kHighestPoint) {
        body["point"] = static_cast<double>(record.point);
    } else {
        body["point"] = kPointOutOfRange;
    }
    return body;
}
