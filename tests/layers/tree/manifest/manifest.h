#include "platform/port.h"
#include "manifest.h"
