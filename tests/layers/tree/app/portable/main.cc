#include "app/program.h"
#include "platform/win32/api.h"
