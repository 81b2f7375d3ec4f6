#pragma once

class ZBSamplerRecorder;

// A sampler slot's recorder: the program's audio recorder fed by the master output tap, so a
// slot records what the audience hears. Start-up installs it as the slots' recorder maker.
ZBSamplerRecorder* createSamplerRecorder();
