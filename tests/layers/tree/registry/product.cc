#include "manifest/manifest.h"

#include "install/state.h"
