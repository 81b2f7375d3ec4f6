#pragma once

#include "common/ZBString.h"

// What the skin engine asks of its hint node besides the node itself: show a text, and take the
// skin's hint font size. The hint node class implements it next to ZBDrawNode.
// GUI thread, under the skin's lock.
class ZBHintView {
public:
    virtual ~ZBHintView() = default;
    virtual void showHint(const ZBString& text) = 0;
    virtual void setFontSize(float size) = 0;
};
