// The transform an external colour engine makes from profiles, for the builder: a new
// reference, or a ZOLException for the builder to fall back on the built-in engine.
#pragma once

#include "transform/external/external_transform.h"
