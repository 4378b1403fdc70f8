#pragma once

#include "io/formats/FormatRegistry.h"

// The post-load choices of one load, from the "Default.View.*" CVars; a CVar that does
// not exist gives the field's default (initial structure 2, reference axes and hydrogen
// atoms shown, no unit-cell box, labels or vectors).
LoadOptions makeLoadOptions();
