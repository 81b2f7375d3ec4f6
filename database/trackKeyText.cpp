/*
 * Converts between key indexes and key texts through the notation functions, checking the index
 * range before the lookup.
 */
#include "database/trackKeyText.h"

#include "database/KeyNotation.h"

ZBString trackKeyText(int keyIndex)
{
    if (keyIndex < 1 || keyIndex > 24) return ZBString();
    return ZBString(getKeyText(keyIndex));
}

int trackKeyFromText(const ZBString& text)
{
    return getKeyFromText(text.toStdString().c_str());
}
