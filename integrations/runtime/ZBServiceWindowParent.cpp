/*
 * Keeps one replaceable getter behind a mutex and asks it for the window anew at each call.
 */
#include "integrations/runtime/ZBServiceWindowParent.h"

#include <mutex>

namespace {

std::mutex getterLock;
ZBServiceWindowParentGetter parentGetter;

}  // namespace

void setServiceWindowParentGetter(ZBServiceWindowParentGetter getter)
{
    std::lock_guard guard(getterLock);
    parentGetter = std::move(getter);
}

wxWindow* getServiceWindowParent()
{
    // The getter is copied under the lock and called after its release, so one that itself
    // installs another getter cannot deadlock.
    ZBServiceWindowParentGetter getter;
    {
        std::lock_guard guard(getterLock);
        getter = parentGetter;
    }
    return getter ? getter() : nullptr;
}
