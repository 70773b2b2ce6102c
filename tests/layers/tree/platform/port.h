// The platform reaching into a layer.
#include "platform/win32/api.h"
