// The item timing and item type kinds live with the factory, which keeps the item type that
// imported files receive; the model's code reaches them here as before.
#pragma once

#include "application/item_types.h"
