// Drive tree, list and sync endpoints.
#include "DriveSim.h"
#include "Families.h"

namespace drivesim {
void registerDriveEndpoints(Service&) {}
}  // namespace drivesim
