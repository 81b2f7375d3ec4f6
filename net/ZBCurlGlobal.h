#pragma once

// A reference on libcurl's process-wide initialisation, taken by each user that needs it (the
// program at start-up, each service client and the asynchronous notifier when they start) and
// given back when it is done. The count must be above 0 while any transfer exists. A mutex
// serialises both, so clients starting and stopping on their own threads never lose a count or
// clean libcurl up under a running transfer. Any thread.

// The first acquisition runs libcurl's global initialisation and returns its result code (0 on
// success); later ones return the new count.
int curlGlobalAcquire();
// Drops one reference; the last one runs libcurl's global clean-up.
void curlGlobalRelease();
