// Account and session endpoints.
#include "DriveSim.h"
#include "Families.h"

namespace drivesim {
void registerAccountEndpoints(Service&) {}
}  // namespace drivesim
