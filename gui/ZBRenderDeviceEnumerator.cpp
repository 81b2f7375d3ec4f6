/*
 * Holds a single enumerator for the process, made by the first request whose engine has a maker.
 * Makers registered or removed later do not touch an instance that exists. One mutex guards the
 * makers, the instance and the replaced ones.
 */
#include "gui/ZBRenderDeviceEnumerator.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct EnumeratorState {
    std::mutex lock;
    std::map<int32_t, ZBRenderDeviceEnumerator::Maker> makers;
    ZBRenderDeviceEnumerator* instance = nullptr;   // lives until the process ends
    // Replaced instances stay alive too: a caller may still hold the pointer getInstance gave.
    std::vector<std::unique_ptr<ZBRenderDeviceEnumerator>> replaced;
};

EnumeratorState& state()
{
    static EnumeratorState* shared = new EnumeratorState;
    return *shared;
}

} // namespace

ZBRenderDeviceEnumerator* ZBRenderDeviceEnumerator::getInstance(int32_t engine)
{
    EnumeratorState& shared = state();
    std::lock_guard<std::mutex> guard(shared.lock);
    if (shared.instance)
        return shared.instance;
    const auto found = shared.makers.find(engine);
    if (found == shared.makers.end())
        return nullptr;
    // Made under the lock, so two first callers cannot make two instances; the maker must
    // therefore not call these functions itself.
    shared.instance = found->second().release();
    return shared.instance;
}

void ZBRenderDeviceEnumerator::registerMaker(int32_t engine, Maker maker)
{
    EnumeratorState& shared = state();
    std::lock_guard<std::mutex> guard(shared.lock);
    if (maker)
        shared.makers[engine] = std::move(maker);
    else
        shared.makers.erase(engine);
}

void ZBRenderDeviceEnumerator::replaceInstance(std::unique_ptr<ZBRenderDeviceEnumerator> enumerator)
{
    EnumeratorState& shared = state();
    std::lock_guard<std::mutex> guard(shared.lock);
    if (shared.instance)
        shared.replaced.emplace_back(shared.instance);
    // A null argument leaves no instance, and the next getInstance makes one from its engine's
    // maker.
    shared.instance = enumerator.release();
}
