// The post-processing page of the production window: normalisation, comparison and the gain-step
// test run on the factory station (factory/norm.h) with what the page's boxes decide.
#pragma once

#include "factory/norm.h"

// True when the model's okno gain/mode template ticks gain step u at REG r (the points a unit of
// the model is expected to have at okno).
bool oknoTemplateMarks(int model, int u, int r);
