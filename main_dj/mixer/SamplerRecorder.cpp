/*
 * Lets a sampler slot record through ZBAudioRecorder by wrapping it in the ZBSamplerRecorder
 * interface; the wrapper adds only the memory of the file's path.
 */
#include "main_dj/mixer/SamplerRecorder.h"

#include "codecs/ZBAudioRecorder.h"
#include "dsp/engine/ZBSamplerPlayer.h"

namespace {

class MasterSamplerRecorder : public ZBSamplerRecorder {
public:
    bool start(const ZBString& file) override
    {
        // Stored before the start and kept after stop, so getPath still names the file when the
        // slot loads it.
        path = file;
        return recorder.start(file);
    }
    // Finishes the file, so the slot can load it at once.
    void stop() override { recorder.stop(); }
    bool isRecording() const override { return recorder.isRecording(); }
    int write(const float* frames, int count) override { return recorder.write(frames, count); }
    ZBString getPath() const override { return path; }
    float getRecordedSeconds() const override { return recorder.getRecordedSeconds(); }

private:
    ZBAudioRecorder recorder;
    ZBString path;
};

}  // namespace

ZBSamplerRecorder* createSamplerRecorder()
{
    return new MasterSamplerRecorder;
}
