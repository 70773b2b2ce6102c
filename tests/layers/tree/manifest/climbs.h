#include "../install/state.h"
