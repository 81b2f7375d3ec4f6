/*
 * Reads the host name into a zeroed buffer whose last byte stays zero, so the text is always
 * terminated.
 */
#include "common/ZBHostName.h"

#include <unistd.h>

ZBString getHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return ZBString();
    return ZBString(name);
}
