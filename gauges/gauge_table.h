// The module's nine gauge headers, each defined in its gauge's folder and
// listed in that order in the module's Linkage table (module/module.cpp).
#pragma once

#include "host/records.h"

extern GAUGEHDR StecGauge;
extern GAUGEHDR PreselectorGauge;
extern GAUGEHDR AirspeedGauge;
extern GAUGEHDR ClockGauge;
extern GAUGEHDR ThrottleGauge;
extern GAUGEHDR MixtureGauge;
extern GAUGEHDR TrimGauge;
extern GAUGEHDR AudioGauge;
extern GAUGEHDR SpoilerGauge;
