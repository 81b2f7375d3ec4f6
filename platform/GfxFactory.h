#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/GfxTypes.h"

// The factory of the graphics layer: one adapter (the GL renderer of the layer's X display)
// with the outputs a data source lists.
namespace platform::gfx {

struct OutputDesc {
    std::string deviceName;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool attachedToDesktop = true;
};

// Where the outputs come from. The default lists one output covering the X screen; tests
// hand in their own.
class OutputSource {
public:
    virtual ~OutputSource() = default;
    virtual std::vector<OutputDesc> outputs() = 0;
};

struct AdapterDesc {
    std::string description;                // GL_RENDERER
    unsigned long long dedicatedVideoMemory = 0;   // bytes
    unsigned long long dedicatedSystemMemory = 0;  // bytes
    unsigned long long sharedSystemMemory = 0;     // bytes
    unsigned flags = 0;  // never the software flag (2): every GL renderer is used as it is
};

class Output {
public:
    explicit Output(OutputDesc desc) : desc_(std::move(desc)) {}
    const OutputDesc& desc() const { return desc_; }

private:
    OutputDesc desc_;
};

class Adapter {
public:
    Adapter(AdapterDesc desc, std::vector<OutputDesc> outputs);
    const AdapterDesc& desc() const { return desc_; }
    // FAIL past the last output.
    Result enumOutputs(int index, std::shared_ptr<Output>* out) const;

private:
    AdapterDesc desc_;
    std::vector<std::shared_ptr<Output>> outputs_;
};

class Factory {
public:
    explicit Factory(std::shared_ptr<Adapter> adapter) : adapters_{std::move(adapter)} {}
    // Tests hand in adapters of their own (a software one among them).
    explicit Factory(std::vector<std::shared_ptr<Adapter>> adapters) : adapters_(std::move(adapters)) {}
    // FAIL past the last adapter (the layer's own factory has one).
    Result enumAdapters(int index, std::shared_ptr<Adapter>* out) const;
    bool isCurrent() const { return true; }

private:
    std::vector<std::shared_ptr<Adapter>> adapters_;
};

// Opens the layer's X connection when needed, reads the renderer and lists the outputs
// (source null: the default). FAIL when there is no display or no OpenGL 3.3 core context.
Result createFactory(std::shared_ptr<Factory>* out, std::shared_ptr<OutputSource> source = nullptr);

}  // namespace platform::gfx
