// The request factory, generated from the catalogue: a kind with a request class gets a new
// object of it (a DN_PLAIN row: the PlainRequest its class name stands for); a kind without one
// (NotBuilt, a gap, anything outside the table) gets nothing. Every class is checked at compile time against
// its row: it must read and write the row's records, or the event would free them as another type.
#include "NetworkAdaptor/Request/RequestFactory.h"

#include <new>
#include <type_traits>

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "NetworkAdaptor/Request/RequestClasses.h"
#include "core/Catalogue.h"

namespace {

// The checks of a class against its kind's row.
template <int32_t Value, class Made>
struct RowCheck {
    static_assert(std::is_base_of<CHTTPRequest, Made>::value, "a request class derives from CHTTPRequest");
    static_assert(
        std::is_same<typename Made::RequestRecord, typename catalogue::Records<Value>::Request>::value,
        "the class reads another request record than its catalogue row names");
    static_assert(
        std::is_same<typename Made::ResponseRecord, typename catalogue::Records<Value>::Response>::value,
        "the class writes another response record than its catalogue row names");
    static constexpr bool served = true;
};

template <int32_t Value, class Cls>
struct Maker : RowCheck<Value, Cls> {
    static CHTTPRequest* make(ST_NETWORK_EVENT* event) { return new (std::nothrow) Cls(event); }
};

// A plain row's class name is its kind's PlainRequest, whatever the name.
template <int32_t Value, class Cls>
struct PlainMaker : Maker<Value, Cls> {
    static_assert(std::is_same<Cls, PlainRequest<Value>>::value,
                  "a DN_PLAIN row's class is the PlainRequest of its kind");
};

template <int32_t Value>
struct Maker<Value, NotBuilt> {
    static constexpr bool served = false;
};

// Kind 205: the single upload, or the divided one for a large file with an upload identifier.
template <class Cls>
struct Maker<NET_EVENT_UPLOAD, Cls> : RowCheck<NET_EVENT_UPLOAD, Cls> {
    static_assert(RowCheck<NET_EVENT_UPLOAD, CDivideAndUploadRequest>::served,
                  "checked like the row's class");
    static CHTTPRequest* make(ST_NETWORK_EVENT* event) {
        return requestfactory::createUpload<Cls, CDivideAndUploadRequest, ST_NET_REQUEST_UPLOAD>(event);
    }
};

template <class M>
void create(ST_NETWORK_EVENT* event, CHTTPRequest** request) {
    if constexpr (M::served) *request = M::make(event);
}

}  // namespace

void requestfactory::createRequest(ST_NETWORK_EVENT* event, CHTTPRequest** request) {
    if (!event || !request) return;
    switch (static_cast<int32_t>(event->NetEventType)) {
#define DN_KIND(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    case value:                                                                        \
        create<Maker<value, cls>>(event, request);                                     \
        break;
#define DN_PLAIN(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    case value:                                                                         \
        create<PlainMaker<value, cls>>(event, request);                                 \
        break;
#include "drivenet/NetEventKinds.def"
#undef DN_PLAIN
#undef DN_KIND
        default:
            break;
    }
}
