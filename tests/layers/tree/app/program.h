#include "install/state.h"
#include "platform/port.h"
