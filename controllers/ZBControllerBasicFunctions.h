#pragma once

class ZBJavaScript;

// The script functions every controller script gets before the full set is installed: debug
// and alert, which write their one argument to the log. owner is the script's controller.
void registerBasicControllerScriptFunctions(ZBJavaScript* engine, void* owner);
