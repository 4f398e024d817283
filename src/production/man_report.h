// The production window's final report: the factory's report and its rules (factory/report.h).
#pragma once

#include "factory/hwconfig.h"
#include "factory/report.h"
