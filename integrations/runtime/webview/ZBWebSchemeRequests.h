#pragma once

class ZBWxWebPage;

// WebKit keeps one handler per scheme for a whole web context and calls it with the web view
// that asked. A page made again for the same scheme must not leave the engine holding the dead
// one, so the engine's registration is made once per context and scheme, and that one entry
// forwards each request to the live page whose web view asked. The engine then answers the
// request as cancelled: the program has taken the address over. GUI thread.

// Puts page into service for requests of its scheme, registering the scheme with its web
// context the first time. False when the page has no WebKit view.
bool attachSchemeRequests(ZBWxWebPage* page);
// Takes page out of service; later requests of its web view find no page.
void detachSchemeRequests(ZBWxWebPage* page);
