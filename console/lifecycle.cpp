#include "console/lifecycle.h"
