// The text helpers live in the shared toolkit; runtime sources include them here.
#pragma once

#include "wbr/text.h"
