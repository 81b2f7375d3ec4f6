#pragma once

// A loopback port nothing listens on (for a moment): connecting to it is refused.
int closedLoopbackPort();
