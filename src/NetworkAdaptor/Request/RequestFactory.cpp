// The request factory, generated from the catalogue: a kind with a request class gets a new
// object of it; a kind without one (NotBuilt, a gap, anything outside the table) gets nothing.
#include "NetworkAdaptor/Request/RequestFactory.h"

#include <new>
#include <type_traits>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/RequestClasses.h"
#include "NetworkInterface/Catalogue.h"

namespace {

// How the object of kind Value and class Cls is made.
template <int32_t Value, class Cls>
struct Maker {
    static CHTTPRequest* make(ST_NETWORK_EVENT* event) { return new (std::nothrow) Cls(event); }
    static constexpr bool served = true;
};

template <int32_t Value>
struct Maker<Value, NotBuilt> {
    static constexpr bool served = false;
};

template <class T>
struct DependentFalse : std::false_type {};

// Kind 205 chooses between the single and the divided upload by file size and uploadId.
template <class Cls>
struct Maker<NET_EVENT_UPLOAD, Cls> {
    static constexpr bool served = !std::is_same<Cls, NotBuilt>::value;
    static CHTTPRequest* make(ST_NETWORK_EVENT* event) {
        // With the upload classes in, this becomes:
        //   return requestfactory::createUpload<Cls, CDivideAndUploadRequest, ST_NET_REQUEST_UPLOAD>(event);
        static_assert(DependentFalse<Cls>::value, "kind 205 creates its object through createUpload");
        return nullptr;
    }
};

template <>
struct Maker<NET_EVENT_UPLOAD, NotBuilt> {
    static constexpr bool served = false;
};

template <int32_t Value, class Cls>
void create(ST_NETWORK_EVENT* event, CHTTPRequest** request) {
    if constexpr (Maker<Value, Cls>::served) *request = Maker<Value, Cls>::make(event);
}

}  // namespace

void DataConvertor::createRequest(ST_NETWORK_EVENT* event, CHTTPRequest** request) {
    if (!event || !request) return;
    switch (static_cast<int32_t>(event->NetEventType)) {
#define DN_KIND(value, suffix, cls, method, host, path, body, req, resp) \
    case value:                                                          \
        create<value, cls>(event, request);                              \
        break;
#include "drivenet/NetEventKinds.def"
#undef DN_KIND
        default:
            break;
    }
}
