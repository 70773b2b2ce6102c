#include <vector>
#include <platform/win32/api.h>
