/*
 * Defines manRun, the single run state every factory step shares.
 */
#include "factory/run_state.h"

factory::RunState manRun;
