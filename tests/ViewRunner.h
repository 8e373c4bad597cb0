// Running events of any kind with their request record written as its JSON view (the way
// drivectl builds them), and comparing a response record's JSON view with what a test expects.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "FamilyFixture.h"
#include "drivenet/drivenet.h"
#include "support/JsonText.h"

namespace viewtest {

// Runs one event of the kind on this thread, one attempt; `request` is the request record's
// JSON view ("" for a kind without a request record).
inline familytest::EventPtr runView(NetEventType kind, const std::string& request) {
    familytest::EventPtr event(new ST_NETWORK_EVENT());
    event->uEventID = "view-event";
    event->NetEventType = kind;
    event->retryCount = 1;
    if (!request.empty()) {
        std::string error;
        event->pRequest = drivenet::recordFromJson(kind, drivenet::RecordSide::Request, request, error);
        EXPECT_NE(event->pRequest, nullptr) << error;
    }
    CNetworkAdaptor adaptor(event.get());
    adaptor.request();
    return event;
}

// The response record's JSON view (null when the event has none).
inline Json::Value responseView(const familytest::EventPtr& event) {
    if (!event || !event->pResponse) return Json::Value();
    return testsupport::parseJson(
        drivenet::recordToJson(event->NetEventType, drivenet::RecordSide::Response, event->pResponse));
}

// Every member `expected` names has its value in `actual`; lists match in length and element
// by element; numbers compare by value.
inline void expectSubset(const Json::Value& expected, const Json::Value& actual,
                         const std::string& path = "") {
    SCOPED_TRACE(path.empty() ? "(record)" : path);
    if (expected.isObject()) {
        ASSERT_TRUE(actual.isObject()) << actual;
        for (const std::string& name : expected.getMemberNames()) {
            EXPECT_TRUE(actual.isMember(name)) << name;
            expectSubset(expected[name], actual[name], path + "." + name);
        }
    } else if (expected.isArray()) {
        ASSERT_TRUE(actual.isArray()) << actual;
        ASSERT_EQ(actual.size(), expected.size()) << actual;
        for (Json::ArrayIndex i = 0; i < expected.size(); ++i)
            expectSubset(expected[i], actual[i], path + "[" + std::to_string(i) + "]");
    } else if (expected.isIntegral() && !expected.isBool()) {
        ASSERT_TRUE(actual.isIntegral() && !actual.isBool()) << actual;
        EXPECT_EQ(actual.asInt64(), expected.asInt64());
    } else {
        EXPECT_EQ(actual, expected);
    }
}

}  // namespace viewtest
