#pragma once

// What a browser plugin's test stands on: a data folder of its own (XDG_DATA_HOME below a
// temporary folder), a recording browser host with a real tree and real lists, a test-run "main"
// queue and recorded dialogs. A fixture derives from it beside its test base, so these are made
// after the base and gone before it.

#include "common/ZBDialogAnswers.h"
#include "common/ZBDispatchQueueSimple.h"
#include "tests/common/TempFolder.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/ScopedEnvironment.h"

struct BrowserPluginGround {
    TempFolder temp;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", temp / "data"};
    RecordingBrowserHost host;
    ZBDispatchQueueSimple mainQueue{"main-test", false};
    ZBDialogAnswerProvider dialogs;
};
