/*
 * Builds one Row per DN_KIND entry of NetEventKinds.def, turning REPORT and QUIET into the
 * failure-report flag; find returns the first row with a given value, or null.
 */
#include "core/Catalogue.h"

namespace catalogue {
namespace {

const Row kRows[] = {
#define DN_KIND(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    {value, Method::method, HOST_KIND_##host, PORT_KIND_##port, path, Body::body, report},
#define REPORT true
#define QUIET false
#include "drivenet/NetEventKinds.def"
#undef QUIET
#undef REPORT
#undef DN_KIND
};

}  // namespace

const Row* find(int32_t value) {
    for (const Row& row : kRows) {
        if (row.value == value) return &row;
    }
    return nullptr;
}

}  // namespace catalogue
