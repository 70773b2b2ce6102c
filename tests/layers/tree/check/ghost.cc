#include <vector>
#include "check/nowhere.h"
