#pragma once
// The interfaces moved to interfaces/, the public headers' home; this keeps older includes building.
#include "interfaces/QVInterfaces.h"
