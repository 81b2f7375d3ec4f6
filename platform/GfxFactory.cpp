#include "platform/GfxFactory.h"

#include "platform/GfxCore.h"

namespace platform::gfx {

namespace {

// One output: the whole X screen of the layer's display.
class ScreenOutputSource final : public OutputSource {
public:
    std::vector<OutputDesc> outputs() override {
        Display* display = detail::glxSystem()->display;
        const int screen = DefaultScreen(display);
        OutputDesc desc;
        desc.deviceName = DisplayString(display);
        desc.right = DisplayWidth(display, screen);
        desc.bottom = DisplayHeight(display, screen);
        return {desc};
    }
};

}  // namespace

Adapter::Adapter(AdapterDesc desc, std::vector<OutputDesc> outputs) : desc_(std::move(desc)) {
    for (auto& output : outputs) outputs_.push_back(std::make_shared<Output>(std::move(output)));
}

Result Adapter::enumOutputs(int index, std::shared_ptr<Output>* out) const {
    if (!out || index < 0 || index >= static_cast<int>(outputs_.size())) return Result::fail;
    *out = outputs_[index];
    return Result::ok;
}

Result Factory::enumAdapters(int index, std::shared_ptr<Adapter>* out) const {
    if (!out || index < 0 || index >= static_cast<int>(adapters_.size())) return Result::fail;
    *out = adapters_[index];
    return Result::ok;
}

Result createFactory(std::shared_ptr<Factory>* out, std::shared_ptr<OutputSource> source) {
    if (!out) return Result::invalidCall;
    detail::GlxSystem* system = detail::glxSystem();
    if (!system) return Result::fail;
    if (!source) source = std::make_shared<ScreenOutputSource>();
    AdapterDesc desc;
    desc.description = system->renderer;
    const unsigned long long memory = static_cast<unsigned long long>(system->videoMemoryMiB) << 20;
    // A renderer sharing the system's memory has none of its own.
    (system->unifiedMemory ? desc.sharedSystemMemory : desc.dedicatedVideoMemory) = memory;
    // llvmpipe under Xvfb is a software renderer, but flagging it would hide the only
    // adapter there is: no outputs, no devices. Flags stay 0.
    desc.flags = 0;
    *out = std::make_shared<Factory>(std::make_shared<Adapter>(std::move(desc), source->outputs()));
    return Result::ok;
}

}  // namespace platform::gfx
