// The monitor as the factory steps see it (factory/station.h): the save to flash, the capture and
// the snapshot object of the monitor windows, while those windows exist.
#pragma once

#include "factory/station.h"

factory::MonitorFace& stationMonitorFace();
