// AccountRecords
#pragma once

#include "drivenet/Record.h"
#include "drivenet/export.h"
