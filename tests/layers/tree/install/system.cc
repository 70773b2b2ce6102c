#include <unistd.h>
#include <Windows.h>
