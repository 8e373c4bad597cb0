// The event envelope: shallow copy, deep copy and destruction of every record it owns, for
// every kind of the catalogue (driven by the catalogue itself), and the JSON view of records.
#include <gtest/gtest.h>
#include <json/json.h>

#include <set>
#include <string>

#include "drivenet/drivenet.h"

using drivenet::RecordSide;

namespace {

ST_NET_SESSION_ERROR* makeError() {
    auto* e = new ST_NET_SESSION_ERROR();
    e->callerCode = 1;
    e->syncFailType = 1;
    e->errorType = 9;
    e->responseCode = 503;
    e->curlCode = 28;
    e->curlError = std::string(300, 'c');  // long texts: the copy must own its own buffers
    e->errorMsg = std::string(300, 'm');
    return e;
}

ST_NET_SERVER_RESULT* makeResult() {
    auto* r = new ST_NET_SERVER_RESULT();
    r->resultCode = 12;
    r->resultMsg = "result message";
    r->logoutType = -1;
    r->startTime = 6000000000LL;
    r->endTime = -7000000000LL;
    r->msg = "extra";
    return r;
}

ST_NET_PROGRESS_INFO* makeProgress() {
    auto* p = new ST_NET_PROGRESS_INFO();
    p->label1 = "l1";
    p->label2 = "l2";
    p->direction = 1;
    p->transferred.store(5000000000LL);
    p->total.store(9000000000LL);
    return p;
}

ST_NETWORK_SESSION_ID* makeSession() {
    auto* s = new ST_NETWORK_SESSION_ID();
    s->SID = "sid-value";
    s->AID = "aid-value";
    return s;
}

// Fills an event with all four shared records and, when the kind has them, its request and
// response records (built through the JSON view from an empty object).
void fillEvent(ST_NETWORK_EVENT& event, int32_t kind) {
    // The id is derived from the kind so that it can be checked after the source is gone, for
    // example kind 12 gives "event-12".
    event.uEventID = "event-" + std::to_string(kind);
    event.NetEventType = static_cast<NetEventType>(kind);
    event.retryCount = 4;
    event.userData0 = 0xAAAA;
    event.userData1 = 0xBBBB;
    // Each record is a fresh heap allocation handed to the event, whose destructor releases the
    // four shared records, as the tests below rely on.
    event.pSessionError = makeError();
    event.pServerResult = makeResult();
    event.pProgressInfo = makeProgress();
    event.pSessionID = makeSession();
    // The error text is discarded: for a kind without a request or response record recordFromJson
    // returns null, so the pointer simply stays null.
    std::string error;
    // An empty object yields a record whose members all keep their defaults, so every kind with a
    // record gets one without knowing its type.
    event.pRequest = drivenet::recordFromJson(event.NetEventType, RecordSide::Request, "{}", error);
    event.pResponse = drivenet::recordFromJson(event.NetEventType, RecordSide::Response, "{}", error);
}

}  // namespace

TEST(EventTest, DefaultEventIsEmpty) {
    ST_NETWORK_EVENT event;
    EXPECT_TRUE(event.uEventID.empty());
    EXPECT_EQ(event.retryCount, 0u);
    EXPECT_EQ(event.pRequest, nullptr);
    EXPECT_EQ(event.pResponse, nullptr);
    EXPECT_EQ(event.pProgressInfo, nullptr);
    EXPECT_EQ(event.pServerResult, nullptr);
    EXPECT_EQ(event.pSessionID, nullptr);
    EXPECT_EQ(event.pSessionError, nullptr);
    EXPECT_EQ(event.userData0, 0u);
    EXPECT_EQ(event.userData1, 0u);
}

TEST(EventTest, DeepCopyOfEventWithoutRecords) {
    ST_NETWORK_EVENT event;
    event.uEventID = "id-1";
    event.NetEventType = NET_EVENT_SYNC;
    event.retryCount = 2;
    event.userData0 = 7;
    event.userData1 = 8;
    // copy() hands back a new event the caller owns; the cast restores the concrete type so
    // unique_ptr deletes it as an event.
    std::unique_ptr<ST_NETWORK_EVENT> copy(static_cast<ST_NETWORK_EVENT*>(event.copy()));
    EXPECT_EQ(copy->uEventID, "id-1");
    EXPECT_EQ(copy->NetEventType, NET_EVENT_SYNC);
    EXPECT_EQ(copy->retryCount, 2u);
    EXPECT_EQ(copy->userData0, 7u);
    EXPECT_EQ(copy->userData1, 8u);
    // With no records present the deep copy allocates none: each pointer stays null rather than
    // pointing at a default record.
    EXPECT_EQ(copy->pRequest, nullptr);
    EXPECT_EQ(copy->pResponse, nullptr);
    EXPECT_EQ(copy->pProgressInfo, nullptr);
    EXPECT_EQ(copy->pServerResult, nullptr);
    EXPECT_EQ(copy->pSessionID, nullptr);
    EXPECT_EQ(copy->pSessionError, nullptr);
}

// Every kind of the catalogue: the deep copy owns copies of every record (equal in content,
// distinct in storage), and destroying the source first leaves the copy intact. Run under
// AddressSanitizer this also proves each record is deleted once, as its own type.
TEST(EventTest, DeepCopyAndDestructionForEveryKind) {
    size_t count = 0;
    const drivenet::NetEventKindInfo* kinds = drivenet::netEventKinds(&count);
    // A guard against a broken catalogue making the loop vacuous; the exact row count is checked
    // in CatalogueTest.
    ASSERT_GT(count, 100u);
    for (size_t i = 0; i < count; ++i) {
        // Attaches the kind's name to every failure inside this iteration, so a failing kind among
        // the many can be identified.
        SCOPED_TRACE(kinds[i].name);
        auto* source = new ST_NETWORK_EVENT();
        fillEvent(*source, kinds[i].value);
        // The catalogue's flags must agree with what recordFromJson produced for this kind in
        // fillEvent.
        EXPECT_EQ(source->pRequest != nullptr, kinds[i].hasRequestRecord);
        EXPECT_EQ(source->pResponse != nullptr, kinds[i].hasResponseRecord);
        // The JSON text is taken before the copy and before the source is deleted; the request and
        // response types differ per kind, so their content is compared through this view.
        const std::string requestJson =
            drivenet::recordToJson(source->NetEventType, RecordSide::Request, source->pRequest);
        const std::string responseJson =
            drivenet::recordToJson(source->NetEventType, RecordSide::Response, source->pResponse);

        std::unique_ptr<ST_NETWORK_EVENT> copy(static_cast<ST_NETWORK_EVENT*>(source->copy()));
        // Unequal pointers show the copy allocated its own records instead of sharing the
        // source's.
        EXPECT_NE(copy->pSessionError, source->pSessionError);
        EXPECT_NE(copy->pServerResult, source->pServerResult);
        EXPECT_NE(copy->pProgressInfo, source->pProgressInfo);
        EXPECT_NE(copy->pSessionID, source->pSessionID);
        if (source->pRequest) {
            EXPECT_NE(copy->pRequest, source->pRequest);
        }
        if (source->pResponse) {
            EXPECT_NE(copy->pResponse, source->pResponse);
        }
        delete source;  // the copy must not depend on anything of the source

        EXPECT_EQ(copy->uEventID, "event-" + std::to_string(kinds[i].value));
        EXPECT_EQ(copy->retryCount, 4u);
        EXPECT_EQ(copy->userData0, 0xAAAAu);
        EXPECT_EQ(copy->userData1, 0xBBBBu);
        ASSERT_NE(copy->pSessionError, nullptr);
        // The 300-character texts outlive the source only if the copy holds its own string
        // storage.
        EXPECT_EQ(copy->pSessionError->curlError, std::string(300, 'c'));
        EXPECT_EQ(copy->pSessionError->errorMsg, std::string(300, 'm'));
        EXPECT_EQ(copy->pSessionError->curlCode, 28);
        ASSERT_NE(copy->pServerResult, nullptr);
        // Both times lie beyond the 32-bit range, one of them negative, so the copy must keep the
        // full 64-bit signed values.
        EXPECT_EQ(copy->pServerResult->startTime, 6000000000LL);
        EXPECT_EQ(copy->pServerResult->endTime, -7000000000LL);
        EXPECT_EQ(copy->pServerResult->msg, "extra");
        EXPECT_EQ(copy->pServerResult->logoutType, -1);
        ASSERT_NE(copy->pProgressInfo, nullptr);
        // transferred and total are read through load(), so the copy must carry their values
        // across explicitly.
        EXPECT_EQ(copy->pProgressInfo->transferred.load(), 5000000000LL);
        EXPECT_EQ(copy->pProgressInfo->total.load(), 9000000000LL);
        EXPECT_EQ(copy->pProgressInfo->label2, "l2");
        ASSERT_NE(copy->pSessionID, nullptr);
        EXPECT_EQ(copy->pSessionID->AID, "aid-value");
        EXPECT_EQ(drivenet::recordToJson(copy->NetEventType, RecordSide::Request, copy->pRequest),
                  requestJson);
        EXPECT_EQ(drivenet::recordToJson(copy->NetEventType, RecordSide::Response, copy->pResponse),
                  responseJson);
    }
}

// Values outside the catalogue (the gaps and beyond 213): the destructor releases the four
// shared records and leaves pRequest/pResponse alone; copy() leaves them null.
TEST(EventTest, UnknownKindsReleaseOnlySharedRecords) {
    // Each value is absent from the catalogue: gaps between its blocks, 214 just past the last
    // value 213, a far value and a negative one.
    for (int32_t kind : {5, 21, 53, 99, 118, 157, 199, 214, 1000, -1}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(drivenet::findNetEventKind(kind), nullptr);
        int owned = 42;  // a request pointer the destructor must not touch
        auto* event = new ST_NETWORK_EVENT();
        event->NetEventType = static_cast<NetEventType>(kind);
        // pRequest points at a stack integer; deleting it would corrupt the stack, and a changed
        // value would show it was written.
        event->pRequest = &owned;
        event->pSessionError = makeError();
        event->pServerResult = makeResult();
        event->pProgressInfo = makeProgress();
        event->pSessionID = makeSession();
        std::unique_ptr<ST_NETWORK_EVENT> copy(static_cast<ST_NETWORK_EVENT*>(event->copy()));
        // For an unknown kind the copy cannot know the request's type, so it leaves pRequest null
        // while the shared records are still copied.
        EXPECT_EQ(copy->pRequest, nullptr);
        EXPECT_NE(copy->pSessionError, nullptr);
        delete event;
        // The integer is intact after the destructor ran, so the unknown-kind request pointer was
        // neither deleted nor written.
        EXPECT_EQ(owned, 42);
    }
}

// A kind without records: a request pointer the host set anyway is not copied.
TEST(EventTest, KindWithoutRecordsCopiesNoRequest) {
    const drivenet::NetEventKindInfo* logout = drivenet::findNetEventKind(NET_EVENT_LOGOUT);
    ASSERT_NE(logout, nullptr);
    // This precondition makes the test meaningful: LOGOUT must be a kind the catalogue marks as
    // having no request record.
    ASSERT_FALSE(logout->hasRequestRecord);
    int owned = 1;
    ST_NETWORK_EVENT event;
    event.NetEventType = NET_EVENT_LOGOUT;
    event.pRequest = &owned;
    std::unique_ptr<ST_NETWORK_EVENT> copy(static_cast<ST_NETWORK_EVENT*>(event.copy()));
    // The host-set pointer is dropped from the copy because the kind has no record type to copy it
    // as.
    EXPECT_EQ(copy->pRequest, nullptr);
    // Cleared before the event goes out of scope, so its destructor never sees a pointer to a
    // stack integer.
    event.pRequest = nullptr;
}

// The copy constructor is shallow: both events share the records; clearing the copy's
// pointers before destroying it leaves the source's records intact.
TEST(EventTest, CopyConstructorSharesRecords) {
    ST_NETWORK_EVENT source;
    source.NetEventType = NET_EVENT_LOGOUT;
    source.pSessionError = makeError();
    source.pServerResult = makeResult();
    {
        // The copy constructor copies the pointers themselves, so both events refer to the same
        // two records.
        ST_NETWORK_EVENT shallow(source);
        EXPECT_EQ(shallow.pSessionError, source.pSessionError);
        EXPECT_EQ(shallow.pServerResult, source.pServerResult);
        // Nulling the shallow copy's pointers keeps its destructor from freeing records that the
        // source still owns and will free again at the end of the test.
        shallow.pSessionError = nullptr;
        shallow.pServerResult = nullptr;
    }
    ASSERT_NE(source.pServerResult, nullptr);
    EXPECT_EQ(source.pServerResult->resultMsg, "result message");
    ST_NETWORK_EVENT assigned;
    // Copy assignment shares the pointers just as the copy constructor does.
    assigned = source;
    EXPECT_EQ(assigned.pSessionError, source.pSessionError);
    // Both pointers are nulled before assigned is destroyed; otherwise the two records would be
    // released twice, once by assigned and once by source.
    assigned.pSessionError = nullptr;
    assigned.pServerResult = nullptr;
}

TEST(RecordTest, SharedRecordCopiesAreIndependent) {
    std::unique_ptr<ST_NET_SESSION_ERROR> source(makeError());
    std::unique_ptr<ST_NET_SESSION_ERROR> copy(static_cast<ST_NET_SESSION_ERROR*>(source->copy()));
    // The source is destroyed first, so the checks below read only storage owned by the copy.
    source.reset();
    EXPECT_EQ(copy->curlError, std::string(300, 'c'));
    EXPECT_EQ(copy->errorMsg, std::string(300, 'm'));

    ST_NET_PROGRESS_INFO progress;
    progress.transferred.store(11);
    progress.total.store(22);
    ST_NET_PROGRESS_INFO assigned;
    // The counters are read and written through load() and store(), so assignment must move their
    // values explicitly; the checks confirm both arrive.
    assigned = progress;
    EXPECT_EQ(assigned.transferred.load(), 11);
    EXPECT_EQ(assigned.total.load(), 22);
    assigned = assigned;  // self-assignment changes nothing
    EXPECT_EQ(assigned.total.load(), 22);

    // A default-built crash record starts with zero numbers and false flags before two members are
    // set and copied.
    ST_NET_APP_CRASH_DATA crash;
    EXPECT_EQ(crash.nValue, 0);
    EXPECT_FALSE(crash.bFlag1);
    crash.llValue4 = -5;
    crash.strText4 = "t4";
    std::unique_ptr<ST_NET_APP_CRASH_DATA> crashCopy(static_cast<ST_NET_APP_CRASH_DATA*>(crash.copy()));
    EXPECT_EQ(crashCopy->llValue4, -5);
    EXPECT_EQ(crashCopy->strText4, "t4");
}

// The JSON view: every shared record written and read back is equal; members are named by
// their member names; a missing key keeps the default; a wrong type is named.
TEST(RecordJsonTest, SharedRecordsRoundTrip) {
    std::unique_ptr<ST_NET_SESSION_ERROR> error(makeError());
    ST_NET_SESSION_ERROR errorBack;
    std::string message;
    // On refusal fromJson puts its reason in message, which the stream operator prints with the
    // failure.
    ASSERT_TRUE(drivenet::fromJson(drivenet::toJson(*error), errorBack, message)) << message;
    // The records have no equality operator, so equality is judged by writing both and comparing
    // the texts.
    EXPECT_EQ(drivenet::toJson(errorBack), drivenet::toJson(*error));

    std::unique_ptr<ST_NET_SERVER_RESULT> result(makeResult());
    ST_NET_SERVER_RESULT resultBack;
    ASSERT_TRUE(drivenet::fromJson(drivenet::toJson(*result), resultBack, message)) << message;
    EXPECT_EQ(resultBack.endTime, -7000000000LL);

    std::unique_ptr<ST_NET_PROGRESS_INFO> progress(makeProgress());
    ST_NET_PROGRESS_INFO progressBack;
    ASSERT_TRUE(drivenet::fromJson(drivenet::toJson(*progress), progressBack, message)) << message;
    EXPECT_EQ(progressBack.transferred.load(), 5000000000LL);

    ST_PROXY_INFO proxy;
    ASSERT_TRUE(
        drivenet::fromJson(R"({"proxyType": 3, "proxyURL": "127.0.0.1", "proxyPort": 1080})", proxy, message))
        << message;
    EXPECT_EQ(proxy.proxyType, 3);
    EXPECT_EQ(proxy.proxyPort, 1080);
    EXPECT_TRUE(proxy.proxyUser.empty());  // missing key keeps its default
}

TEST(RecordJsonTest, BadInputIsRefusedWithAReason) {
    // Each case pairs refused input with a word its error must contain; 5000000000 lies outside a
    // 32-bit curlCode, the array is not an object, one text is cut off before its closing brace
    // and the empty text is no JSON at all.
    struct Case {
        const char* json;
        const char* expectInError;
    } cases[] = {
        {R"({"curlCode": "seven"})", "curlCode"},
        {R"({"curlCode": 5000000000})", "curlCode"},
        {R"({"curlError": 5})", "curlError"},
        {R"([1, 2])", "object"},
        {R"({"curlCode": 1)", "JSON"},
        {"", "JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        ST_NET_SESSION_ERROR record;
        // A sentinel value: if any case writes into the record before refusing, curlCode would no
        // longer read 77.
        record.curlCode = 77;
        std::string error;
        EXPECT_FALSE(drivenet::fromJson(c.json, record, error));
        EXPECT_NE(error.find(c.expectInError), std::string::npos) << error;
        EXPECT_EQ(record.curlCode, 77);  // a refused text changes nothing
    }
}

TEST(RecordJsonTest, KindsWithoutRecordsAndUnknownKinds) {
    std::string error;
    // LOGOUT has no request record, so the call returns null and still fills in an error.
    EXPECT_EQ(drivenet::recordFromJson(NET_EVENT_LOGOUT, RecordSide::Request, "{}", error), nullptr);
    EXPECT_FALSE(error.empty());
    // Kind 5 lies in a gap of the catalogue, so the reason given is an unknown kind rather than a
    // missing record.
    EXPECT_EQ(drivenet::recordFromJson(static_cast<NetEventType>(5), RecordSide::Request, "{}", error),
              nullptr);
    EXPECT_NE(error.find("unknown kind"), std::string::npos);
    // A null record is written as the JSON literal null instead of being refused.
    EXPECT_EQ(drivenet::recordToJson(NET_EVENT_LOGOUT, RecordSide::Response, nullptr), "null");
}

// The catalogue rows: unique values in ascending blocks, names matching the enumeration.
TEST(CatalogueTest, RowsAreConsistent) {
    size_t count = 0;
    const drivenet::NetEventKindInfo* kinds = drivenet::netEventKinds(&count);
    std::set<int32_t> values;
    for (size_t i = 0; i < count; ++i) {
        // insert() reports false in .second for a value already present, so any duplicate fails
        // and names its row.
        EXPECT_TRUE(values.insert(kinds[i].value).second) << kinds[i].name;
        // rfind with position 0 only matches at the very start, which makes this a starts-with
        // test.
        EXPECT_EQ(std::string(kinds[i].name).rfind("NET_EVENT_", 0), 0u);
        EXPECT_TRUE(std::string(kinds[i].method) == "GET" || std::string(kinds[i].method) == "POST");
        // The lookup must return a pointer into the same table row, not a copy of it.
        EXPECT_EQ(drivenet::findNetEventKind(kinds[i].value), &kinds[i]);
    }
    // 107 rows spread from 0 to 213 leave gaps, which the unknown-kind tests draw their values
    // from.
    EXPECT_EQ(count, 107u);
    EXPECT_EQ(*values.begin(), 0);
    EXPECT_EQ(*values.rbegin(), 213);
    EXPECT_EQ(std::string(drivenet::findNetEventKind(NET_EVENT_SYNC)->name), "NET_EVENT_SYNC");
    EXPECT_EQ(std::string(drivenet::findNetEventKind(NET_EVENT_OTL_CREATE)->endpoint),
              "/api/2/account/otl/create");
    EXPECT_EQ(std::string(drivenet::findNetEventKind(NET_EVENT_INITIALIZED_DRIVE_INFO)->method), "GET");
}

// A record with nested lists of records, written and read back through the JSON view by kind,
// is equal; the text names each field by its member name.
TEST(RecordJsonTest, NestedListsRoundTripByKind) {
    ST_NET_RESPONSE_SYNC sync;
    sync.fullName = "A B";
    sync.revision = -2;
    sync.limitUsage = 6000000000LL;
    // Result i gets i+1 changesets, size 5000000000+i and uniqueId -1-i, so results[2] holds 3
    // changesets, results[1].size is 5000000001 and events[2].uniqueId is -3.
    for (int i = 0; i < 3; ++i) {
        ST_NET_SYNC_RESULT result;
        result.eventId = "e" + std::to_string(i);
        result.size = 5000000000LL + i;
        result.star = i % 2 == 0;
        for (int j = 0; j <= i; ++j) {
            ST_NET_SYNC_CHANGESET change;
            change.fileId = "f" + std::to_string(j);
            change.targetId = "t";
            result.changesets.push_back(change);
        }
        sync.results.push_back(result);
        ST_NET_DRIVE_EVENT event;
        event.name = "name " + std::to_string(i);
        event.uniqueId = -1 - i;
        event.recursive = true;
        sync.events.push_back(event);
    }
    const std::string text = drivenet::recordToJson(NET_EVENT_SYNC, RecordSide::Response, &sync);
    EXPECT_NE(text.find("\"changesets\""), std::string::npos);
    // The writer puts " : " between a key and its value, and the 64-bit number must appear in
    // full, not truncated or in float notation.
    EXPECT_NE(text.find("\"limitUsage\" : 6000000000"), std::string::npos);
    std::string error;
    // The returned record is untyped and owned by the caller; it can only be freed through
    // deleteRecord with the same kind and side.
    void* back = drivenet::recordFromJson(NET_EVENT_SYNC, RecordSide::Response, text, error);
    ASSERT_NE(back, nullptr) << error;
    // Writing the read-back record must reproduce the text byte for byte, nested lists included.
    EXPECT_EQ(drivenet::recordToJson(NET_EVENT_SYNC, RecordSide::Response, back), text);
    auto* typed = static_cast<ST_NET_RESPONSE_SYNC*>(back);
    ASSERT_EQ(typed->results.size(), 3u);
    EXPECT_EQ(typed->results[2].changesets.size(), 3u);
    EXPECT_EQ(typed->results[1].size, 5000000001LL);
    EXPECT_EQ(typed->events[2].uniqueId, -3);
    drivenet::deleteRecord(NET_EVENT_SYNC, RecordSide::Response, back);

    // A wrong type deep inside a list is named by its path.
    ST_NET_REQUEST_SYNC request;
    // Three default events, each carrying a size of 0, give three matches of the needle below.
    request.events.resize(3);
    Json::Value root;
    std::string requestText = drivenet::recordToJson(NET_EVENT_SYNC, RecordSide::Request, &request);
    const std::string needle = "\"size\" : 0";
    // Each find starts one past the previous match, so this lands on the third occurrence of the
    // needle, which the expected error path shows belongs to events[2].
    const size_t third = requestText.find(needle, requestText.find(needle, requestText.find(needle) + 1) + 1);
    ASSERT_NE(third, std::string::npos);
    // The number becomes a string, a wrong type nested inside the list.
    requestText.replace(third, needle.size(), "\"size\" : \"big\"");
    EXPECT_EQ(drivenet::recordFromJson(NET_EVENT_SYNC, RecordSide::Request, requestText, error), nullptr);
    // The error names the full path down to the bad member, list index included.
    EXPECT_NE(error.find("events[2].size"), std::string::npos) << error;
}
