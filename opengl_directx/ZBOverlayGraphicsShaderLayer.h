#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/ZBLockFreeByteRing.h"
#include "common/ZBSafeFile.h"
#include "common/ZBString.h"
#include "dsp/effects/ZBOouraFFT.h"
#include "gui/ZBTexture.h"
#include "opengl_directx/ZBOverlayGraphicsLayerBase.h"
#include "opengl_directx/ZBShaderDownload.h"
#include "opengl_directx/ZBShaderEntry.h"

class wxItemContainer;
class ZBDispatchQueueBase;
class ZBGlobalTaskDispatch;
class ZBThread;

// An overlay layer that fills the whole video output with one fragment shader from the user's
// shader list, fed with the music: the master output is analysed on the "audioShader" thread
// into a 512 x 2 picture of one byte per texel (row 0 the spectrum from -72 to -24 dB over
// 0 to about 11 kHz, row 1 the waveform), which the shader reads as its input picture.
//
// Shader files hold the graphics layer's dialect with the pixel entry point "st_main"; the
// input picture is textureMain (iChannel0 to the shader's author), and the loose uniforms
// _iResolution, _iTime, _iTimeDelta, _iFrame, _iFrameRate and _iSampleRate, where a shader
// declares them, receive the output size, the running time, the frame step, the frame count,
// 60 and 44100.
//
// The list lives in "shaders.xml" in the shaders folder, read at construction and written at
// destruction. A listener hears of changes of the list and of the selection, called on its own
// queue.
//
// A chosen shader that cannot be used (too large, does not compile, or too slow on the graphics
// device: its first draws are timed) is refused: the shader drawn before it draws again, the
// selection goes back to it (unless the user has chosen another since), and the listener hears
// shaderRefused with the reason in getRefusalMessage.
//
// Threads: the list operations and the selection run on the main thread (the first render
// selects too); pushAudio on the audio thread (never locks, never allocates); the analysis on its
// own thread; render and resetAllGraphicsResourcesInUse on the render thread; the loading of a
// shader file on the dispatcher's "idle" pool, which hands the text to the render thread.
class ZBOverlayGraphicsShaderLayer : public ZBOverlayGraphicsLayerBase {
public:
    // Events told to the listener.
    enum { currentShaderChanged = 0, shaderListChanged = 1, shaderRefused = 2 };

    // Takes the event code; the result is ignored.
    using Listener = std::function<bool(int32_t event)>;
    // (0, 0.0, success, message): how a load ended.
    using DoneCallback = std::function<bool(int32_t, double, bool success, const ZBString& message)>;

    static constexpr int32_t kFFTSize = 2048;
    static constexpr int32_t kBinCount = kFFTSize / 2 + 1;
    static constexpr int32_t kTextureWidth = 512;
    static constexpr int32_t kTextureHeight = 2;
    static constexpr int32_t kFrameBytes = kTextureWidth * kTextureHeight;
    // 11,025 stereo float frames: a quarter of a second at 44100 Hz.
    static constexpr int32_t kAudioRingBytes = 88200;
    // Three finished pictures.
    static constexpr int32_t kTextureRingBytes = 3 * kFrameBytes;
    static constexpr float kOverlap = 0.64f;
    // floor((1 - overlap) * fftSize * 1000 / 44100): the analysis keeps up with a hop of 36 %.
    static constexpr int32_t kAnalysisPeriodMs = 16;
    static constexpr int32_t kAnalysisPriority = 1;
    // Larger shader files are refused before they are read.
    static constexpr int64_t kMaxShaderBytes = 256 * 1024;
    static constexpr const char* kEntryPoint = "st_main";
    // A shader whose draws take longer than this on the graphics device is refused: every window
    // draws under one frame lock, so one slow shader stalls them all. A frame at 30 frames a
    // second lasts 33 ms; this allows several of them, so that real shaders pass on a software
    // driver at the largest picture size on a busy machine, while one that needs most of a
    // second a frame does not.
    static constexpr double kMaxDrawSeconds = 0.25;
    // The draws of a new shader that are timed. The first of them also compiles the shader on the
    // device, and a busy machine may hold up any one, so a shader is refused only when most of
    // them are over the limit.
    static constexpr int32_t kTimedDraws = 3;
    static constexpr int32_t kSlowDrawsToRefuse = 2;
    static constexpr const char* kListFileName = "shaders.xml";

    // Main thread. Prepares the analysis and reads "shaders.xml" of the shaders folder. Listener
    // calls are posted to listenerQueue (a null queue calls at once). dispatch: the dispatcher whose
    // "idle" pool loads shader files; null for the process-wide one. startAnalysisThread false leaves
    // the "audioShader" thread out, so that a test drives analyzeAudio itself.
    ZBOverlayGraphicsShaderLayer(Listener listener, ZBDispatchQueueBase* listenerQueue,
                                 ZBGlobalTaskDispatch* dispatch = nullptr, bool startAnalysisThread = true);
    // Main thread, after the render thread has stopped drawing the layer. Stops the analysis,
    // waits for a load in progress and writes the list file.
    ~ZBOverlayGraphicsShaderLayer() override;

    ZBOverlayGraphicsShaderLayer(const ZBOverlayGraphicsShaderLayer&) = delete;
    ZBOverlayGraphicsShaderLayer& operator=(const ZBOverlayGraphicsShaderLayer&) = delete;

    // ---- the list: main thread ----
    int32_t getShaderCount();
    // Empty beyond the end; the first entry's name for a negative n.
    ZBString getShaderName(int32_t n);
    // -1 for none.
    int32_t getCurrentShader();
    // Clears the control (a list box or a drop-down) and appends every name in list order.
    void fillShaderList(wxItemContainer* control);
    // -1 when a field is empty; the index of the entry with the same identifier (any case), whose
    // name and file name it replaces, or of the new entry at the end.
    int32_t addShader(const ZBShaderEntry& entry);
    // False for a negative n; true when entry n existed. Announces a list change either way.
    bool renameShader(int32_t n, const ZBString& name);
    // False for a negative n. Deletes entry n (true when it existed), announces a list change and
    // selects the entry before the current one, whichever entry went.
    bool removeShader(int32_t n);
    // Deletes the first entry with that identifier (any case) and selects none.
    void removeShaderById(const ZBString& shaderID);
    void removeAllShaders();
    // n < 0 selects none and stops the analysis. Otherwise, when entry n exists, selects it and,
    // when its file exists, loads it.
    void setCurrentShader(int32_t n);
    // Reads the file on the "idle" pool and hands its text to the render thread; then the
    // analysis starts and done (when set) hears "success" on doneQueue. Before the layer has
    // made its picture once, done hears "error: texture is not available" and nothing is read.
    void loadShader(const ZBString& path, DoneCallback done, ZBDispatchQueueBase* doneQueue);
    void loadShaderList(const ZBString& path);
    // Sorts the list by name (any case, stable), keeps the selected shader selected and writes
    // the file through the safe write. A list file that could not be read is not replaced.
    void saveShaderList(const ZBString& path);
    // The shader-sharing service, from start-up's settings; an empty base leaves it unconfigured.
    void setServiceSettings(const ZBShaderServiceSettings& settings);
    // Fetches the shader behind a service address on the "idle" pool, checks that it compiles,
    // stores it as "st-<id>.frag" and adds it to the list (selecting it with select); done hears
    // how it ended on doneQueue. Before the layer has made its picture once, done hears
    // "error: texture is not available" and nothing is fetched.
    void downloadShader(const ZBString& address, bool select, DoneCallback done, ZBDispatchQueueBase* doneQueue);
    // When the picture file exists and decodes: keeps its first frame, its size, path and name.
    void setInputImage(const ZBString& path, const ZBString& name);

    // ---- the analysis ----
    // Any thread but the audio and analysis threads. Starts the "audioShader" thread with an
    // empty audio ring and a cleared spectrum, unless the analysis runs.
    void startAudioAnalysis();
    void stopAudioAnalysis();
    // Audio thread. Interleaved stereo float frames of the master at 44100 Hz, kept only while
    // the analysis runs; a buffer that does not fit whole is dropped.
    void pushAudio(const float* samples, int32_t frames);
    // The "audioShader" thread's body (tests call it directly): turns every whole block of 2048
    // frames in the audio ring into a picture for the render thread; a picture that finds three
    // waiting is dropped. Returns whether the analysis still runs.
    bool analyzeAudio();

    // ---- drawing: render thread ----
    void render(double dt, std::shared_ptr<ZBRenderContext> context, float width, float height) override;
    void resetAllGraphicsResourcesInUse() override;
    // No shader chosen, and the frames that drain its rings after it went are over.
    bool isStill() override;

    // ---- what the layer is doing, for its owner and its tests ----
    bool isAnalysisRunning() const { return analysisRunning.load(); }
    bool hasAnalysisThread();
    bool isShaderActive() const { return shaderActive.load(); }
    bool isTextureReady() const { return textureReady.load(); }
    // Render thread.
    ZBTexture* getChannelTexture() const { return channelTexture.get(); }
    // Main thread: why the last refused shader was refused, naming it; empty before any was.
    ZBString getRefusalMessage();
    // Render thread: the last picture handed to the texture.
    const uint8_t* getUploadedPixels() const { return uploadPixels; }
    // Analysis thread: the picture being made.
    const uint8_t* getAnalysisPixels() const { return analysisPixels; }
    int32_t getTextureFramesWaiting() const { return textureRing.getUsed() / kFrameBytes; }
    int32_t getAudioBytesWaiting() const { return audioRing.getUsed(); }
    ZBString getInputImagePath();
    int32_t getInputImageWidth();
    int32_t getInputImageHeight();
    // Seconds of every render past the idle check, and their count, over all layers.
    static double getTotalTime() { return totalTime.load(); }
    static int32_t getFrameCount() { return frameCount.load(); }

private:
    // What a load hands the render thread: a text to compile, or word that the chosen file is
    // not usable and why.
    struct PendingSource {
        std::string text;
        std::string fileName;
        bool usable = false;
        std::string refusal;
        uint64_t selection = 0;   // the selection the load was made for
    };
    // A shader as the render thread holds it.
    struct ShaderText {
        std::string text;   // empty: nothing draws
        std::string fileName;
    };
    // What the render thread tells the list about a refused shader.
    struct Refusal {
        std::string fileName;
        std::string reason;            // completes "The shader '<name>' ..."
        std::string fallbackFileName;  // the shader that draws again; empty for none
        uint64_t selection = 0;
    };
    // Lets a load task find out, under its lock, whether the layer still exists.
    struct TaskGuard {
        std::mutex lock;
        ZBOverlayGraphicsShaderLayer* layer = nullptr;
    };

    // What a download task carries: everything it needs without the layer, which it reaches
    // through the guard only to add the shader.
    struct DownloadRequest {
        std::shared_ptr<TaskGuard> guard;
        std::shared_ptr<std::atomic<bool>> abort;
        ZBGlobalTaskDispatch* dispatch = nullptr;
        std::string address;
        bool select = false;
        DoneCallback done;
        ZBDispatchQueueBase* doneQueue = nullptr;
        ZBShaderServiceSettings settings;
    };
    // Idle pool: the download task. True on success.
    static bool fetchOnlineShader(const DownloadRequest& request);

    void postEvent(int32_t event);
    ZBGlobalTaskDispatch* dispatcher() const;
    ZBString listFilePath() const;
    // The shaders folder and a separator before the entry's plain file name; empty for a name
    // that is not plain.
    static ZBString shaderFilePath(const ZBString& filename);
    std::string listText();
    // loadShaderList's reading of one file: takes its list when it parses, changes nothing
    // otherwise. Lock held by the caller.
    ZBSavedFileState::Outcome readShaderListFile(const std::string& file);
    // Idle pool.
    void runLoadTask(const ZBString& path, uint64_t selection, const DoneCallback& done,
                     ZBDispatchQueueBase* doneQueue);
    void handOver(PendingSource* source);
    // Idle pool: moves the selection back to the shader that draws again, keeps the message and
    // tells the listener.
    void settleRefusal(const Refusal& refusal);
    // Render thread.
    void applyPendingSource(ZBRenderContext* context);
    // Render thread: the shader that draws stays (or the fallback comes back) and the refusal
    // goes to the list on the idle pool.
    void refuse(const std::string& fileName, uint64_t selection, const std::string& reason);
    // Render thread: draws; the first draws of a new shader are timed and decide its trial.
    void drawAndTime(ZBRenderContext* context);

    // ---- list (lock) ----
    std::shared_mutex lock;
    std::vector<ZBShaderEntry> shaders;
    std::atomic<int32_t> currentShader{-1};   // written under lock; the render thread reads it
    std::atomic<uint64_t> selectionCount{0};  // counts the selections; written under lock
    ZBString refusalMessage;
    ZBSavedFileState listFile;

    const Listener listener;
    ZBDispatchQueueBase* const listenerQueue;
    ZBGlobalTaskDispatch* const dispatch;
    const std::shared_ptr<TaskGuard> taskGuard;
    // Set when the layer goes: a download in flight ends at once.
    const std::shared_ptr<std::atomic<bool>> downloadAbort;
    ZBShaderServiceSettings serviceSettings;   // main thread

    // ---- analysis ----
    std::atomic<bool> analysisRunning{false};
    std::mutex analysisLock;                  // start and stop, never the audio thread
    std::unique_ptr<ZBThread> analysisThread;
    const bool withAnalysisThread;
    ZBLockFreeByteRing audioRing{kAudioRingBytes};
    ZBLockFreeByteRing textureRing{kTextureRingBytes};
    ZBOouraFFT fft;
    float block[2 * kFFTSize] = {};
    float window[kFFTSize] = {};
    float re[kBinCount] = {};
    float im[kBinCount] = {};
    float smoothed[kBinCount] = {};
    uint8_t analysisPixels[kFrameBytes] = {};

    // ---- drawing (render thread) ----
    std::unique_ptr<ZBTexture> channelTexture;
    uint8_t uploadPixels[kFrameBytes] = {};
    bool hasUploaded = false;          // uploadPixels holds a picture
    bool started = false;
    int32_t idleFrames = 3;
    ShaderText drawing;                // the texture's effect
    ShaderText fallback;               // what draws again when the shader on trial is refused
    uint64_t drawingSelection = 0;     // the selection the drawing shader was loaded for
    int32_t timedDrawsLeft = 0;        // the drawing shader is on trial while above 0
    int32_t slowDraws = 0;             // timed draws over the limit
    double slowDrawSeconds = 0.0;      // the quickest of them
    ZBShaderParams uniforms;
    std::atomic<PendingSource*> pendingSource{nullptr};
    std::atomic<bool> textureMade{false};   // the picture has been made at least once
    std::atomic<bool> shaderActive{false};
    std::atomic<bool> textureReady{false};

    // ---- input picture (main thread, under inputLock) ----
    std::mutex inputLock;
    ZBString inputImagePath, inputImageName;
    std::vector<uint8_t> inputImagePixels;
    int32_t inputImageWidth = 0, inputImageHeight = 0;

    static std::atomic<double> totalTime;
    static std::atomic<int32_t> frameCount;
};
