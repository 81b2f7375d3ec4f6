#include "net/ZBCurlGlobal.h"

void curlGlobalAcquire() {}

void curlGlobalRelease() {}
