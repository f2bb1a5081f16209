// The gauge headers the registry lists, each defined in its gauge's folder
// and listed in that order in the module's Linkage table (module/module.cpp).
#pragma once

#include "gauges/registry.h"
#include "host/records.h"

#define TALVOR_GAUGE_DECLARE(header, art, about) extern GAUGEHDR header;
TALVOR_GAUGES(TALVOR_GAUGE_DECLARE)
#undef TALVOR_GAUGE_DECLARE
