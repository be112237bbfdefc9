#include "poll/driver.h"
