// The event's destructor and deep copy: the one place where pRequest and pResponse get their
// types, generated from the catalogue.
#include "core/Catalogue.h"

namespace {

// Deletes a record of a fixed type and nulls the pointer, so a later read sees no record.
template <class T>
void deleteShared(T*& record) {
    delete record;
    record = nullptr;
}

}  // namespace

ST_NETWORK_EVENT::~ST_NETWORK_EVENT() {
    deleteShared(pProgressInfo);
    deleteShared(pSessionID);
    deleteShared(pSessionError);
    deleteShared(pServerResult);
    userData0 = 0;
    userData1 = 0;
    // Each catalogue entry expands to a case that deletes pRequest and pResponse as that kind's
    // record types. A NoRecord side is left untouched, and a type outside the catalogue matches no
    // case, so neither pointer is deleted here.
    switch (static_cast<int32_t>(NetEventType)) {
#define DN_KIND(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    case value:                                                                        \
        catalogue::deleteRecord<req>(pRequest);                                        \
        catalogue::deleteRecord<resp>(pResponse);                                      \
        break;
#include "drivenet/NetEventKinds.def"
#undef DN_KIND
        default:
            break;
    }
}

void* ST_NETWORK_EVENT::copy() const {
    // Deep copy returned as void*: the caller owns the new event and every record inside it, and
    // absent records stay null.
    ST_NETWORK_EVENT* event = new ST_NETWORK_EVENT();
    event->uEventID = uEventID;
    event->NetEventType = NetEventType;
    event->retryCount = retryCount;
    if (pSessionID) event->pSessionID = static_cast<ST_NETWORK_SESSION_ID*>(pSessionID->copy());
    if (pSessionError) event->pSessionError = static_cast<ST_NET_SESSION_ERROR*>(pSessionError->copy());
    if (pServerResult) event->pServerResult = static_cast<ST_NET_SERVER_RESULT*>(pServerResult->copy());
    if (pProgressInfo) event->pProgressInfo = static_cast<ST_NET_PROGRESS_INFO*>(pProgressInfo->copy());
    event->userData0 = userData0;
    event->userData1 = userData1;
    // The same catalogue table types the copy, so each record is copied as its kind's type.
    // copyRecord yields null for a null source or a NoRecord side.
    switch (static_cast<int32_t>(NetEventType)) {
#define DN_KIND(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    case value:                                                                        \
        event->pRequest = catalogue::copyRecord<req>(pRequest);                        \
        event->pResponse = catalogue::copyRecord<resp>(pResponse);                     \
        break;
#include "drivenet/NetEventKinds.def"
#undef DN_KIND
        default:
            break;
    }
    return event;
}
