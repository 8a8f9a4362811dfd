#pragma once
// The screen's character set: the table lives with the file format, since
// unit names are data.

#include "data/cp437.h"
