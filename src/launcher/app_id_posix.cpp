#include "app_id.h"

// Desktop environments here group windows by their class, not by an ID the process sets.
void SetProcessAppId(const char*) {}
