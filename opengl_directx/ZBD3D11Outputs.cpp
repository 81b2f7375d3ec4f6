/*
 * Builds the process-wide list of the first adapter's outputs on first use and answers index
 * lookups from it. The list doesn't change after that, so readers take no lock.
 */
#include "opengl_directx/ZBD3D11Outputs.h"

#include <mutex>
#include <vector>

// Interim list until the device enumerator lands: the layer's adapter and its outputs.
namespace {

std::vector<ZBD3D11Outputs::Output>& list()
{
    static std::vector<ZBD3D11Outputs::Output> outputs;
    static std::once_flag made;
    std::call_once(made, [] {
        std::shared_ptr<platform::gfx::Factory> factory;
        std::shared_ptr<platform::gfx::Adapter> adapter;
        // Returning normally counts as done for call_once, so a failure here leaves the list empty
        // without another try.
        if (platform::gfx::createFactory(&factory) != platform::gfx::Result::ok ||
            factory->enumAdapters(0, &adapter) != platform::gfx::Result::ok)
            return;
        std::shared_ptr<platform::gfx::Output> output;
        for (int i = 0; adapter->enumOutputs(i, &output) == platform::gfx::Result::ok; ++i)
            outputs.push_back({adapter, output});
    });
    return outputs;
}

} // namespace

int32_t ZBD3D11Outputs::count() { return int32_t(list().size()); }

ZBD3D11Outputs::Output ZBD3D11Outputs::at(int32_t index)
{
    // With two outputs, indices -1 and 2 both give null pointers.
    if (index < 0 || index >= count())
        return {};
    return list()[size_t(index)];
}
