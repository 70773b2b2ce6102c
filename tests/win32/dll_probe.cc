// Loads comctl32.dll the way a careless program would (the default search,
// which looks beside the program first). Exit status 0 when it loaded.
#include <windows.h>

int main() { return LoadLibraryW(L"comctl32.dll") ? 0 : 1; }
