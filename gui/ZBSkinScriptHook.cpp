/*
 * Holds the one script hook shared by all callers.
 */
#include "gui/ZBSkinScriptHook.h"

ZBSkinScriptHook& skinScriptHook()
{
    static ZBSkinScriptHook hook;
    return hook;
}
