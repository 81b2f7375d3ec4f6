#pragma once

#include <cstdint>
#include <memory>

#include "platform/GfxFactory.h"

// The render contexts' view of the process-wide output list: the adapter and output that a
// device index names. Any thread.
namespace ZBD3D11Outputs {

struct Output {
    std::shared_ptr<platform::gfx::Adapter> adapter;   // null past the list
    std::shared_ptr<platform::gfx::Output> output;
};

int32_t count();
Output at(int32_t index);

} // namespace ZBD3D11Outputs
