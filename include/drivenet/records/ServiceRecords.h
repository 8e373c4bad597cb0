// ServiceRecords: the records of the service information, logging and support kinds.
#pragma once

#include <cstdint>

#include "drivenet/Record.h"
#include "drivenet/export.h"

// Kind 19: the service's maintenance window.
struct DRIVENET_API ST_NET_RESPONSE_GET_SERVER_STATUS
    : drivenet::NetRecord<ST_NET_RESPONSE_GET_SERVER_STATUS> {
    int32_t startTime = 0;
    int32_t endTime = 0;
    DN_FIELDS(startTime, endTime)
};
