/*
 * Keeps one process-wide table of makers by engine number behind a mutex and builds contexts from
 * it, so an engine has to be registered before create can give anything but an empty pointer.
 */
#include "gui/ZBRenderContext.h"

#include <map>
#include <mutex>

namespace {

struct Makers {
    std::mutex lock;
    std::map<int32_t, ZBRenderContext::Maker> byEngine;
};

Makers& makers()
{
    static Makers* table = new Makers;   // never destroyed: windows may close during exit
    return *table;
}

} // namespace

std::shared_ptr<ZBRenderContext> ZBRenderContext::create(int32_t engine, int32_t deviceIndex, ZBRenderWindow* window)
{
    Maker maker;
    {
        std::lock_guard<std::mutex> guard(makers().lock);
        const auto found = makers().byEngine.find(engine);
        if (found == makers().byEngine.end())
            return nullptr;
        // Copied so that the maker runs after the lock is released; a maker that came back to this
        // table would otherwise deadlock.
        maker = found->second;
    }
    std::shared_ptr<ZBRenderContext> context = maker(deviceIndex, window);
    if (context)
        context->engine = engine;
    return context;
}

void ZBRenderContext::registerMaker(int32_t engine, Maker maker)
{
    std::lock_guard<std::mutex> guard(makers().lock);
    if (maker)
        makers().byEngine[engine] = std::move(maker);
    else
        makers().byEngine.erase(engine);
}
