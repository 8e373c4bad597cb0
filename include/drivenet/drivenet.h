/// @file
/// drivenet: the client network library of the drive and document sync service.
/// Include this one header to get the whole exported API.
#pragma once

#include "drivenet/HTTPDataStruct.h"
#include "drivenet/NetEventType.h"
#include "drivenet/NetworkAdaptor.h"
#include "drivenet/NetworkInterface.h"
#include "drivenet/NetworkSocket.h"
#include "drivenet/Record.h"
#include "drivenet/RecordView.h"
#include "drivenet/export.h"
#include "drivenet/records/AccountRecords.h"
#include "drivenet/records/DocumentRecords.h"
#include "drivenet/records/CollabRecords.h"
#include "drivenet/records/DriveRecords.h"
#include "drivenet/records/FileRecords.h"
#include "drivenet/records/ServiceRecords.h"
#include "drivenet/records/TransferRecords.h"
