// Kept for one version so that existing includes still build: the ellipse classes are declared
// in dl/ellipses.h, beside their source.
#pragma once

#include "dl/ellipses.h"
