#pragma once

// Registers this library's node classes with the skin engine's node makers (ZBNodeMakers), so
// that every skin engine made afterwards builds them for their element types. GUI thread, before
// the first skin engine is made; calling it again changes nothing.
void registerNodeClasses();
