#include "platform/port.h"
#include "platform/win32/api.h"
