#pragma once

#include <cstdint>
#include <functional>
#include <string>

class ZBSkin;

// What a skin does with the script its file carries. The skin loader and the node handlers call
// these; the script layer above fills them at start-up (empty members do nothing). Called on the
// thread that loads the skin or routes its events, with the skin's lock held.
struct ZBSkinScriptHook {
    // At the start of a load: the old script's skinDeinit, then its engine goes.
    std::function<void(ZBSkin* skin)> deinit;
    // At the end of a load: an engine over the collected text, then its skinInit.
    std::function<void(ZBSkin* skin, const std::string& text)> createAndInit;
    // A node's handler: the script function of that name with three integers; false when the
    // skin has no script.
    std::function<bool(ZBSkin* skin, const char* function, int32_t a, int32_t b, int32_t c)> call;
    // The skin is freed without a new load: its engine goes without skinDeinit.
    std::function<void(ZBSkin* skin)> drop;
};

ZBSkinScriptHook& skinScriptHook();
