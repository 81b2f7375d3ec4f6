#pragma once

// A base for objects that carry owner-defined data through generic code (preview players, video
// layers); it adds nothing but a virtual destructor, so such objects delete through it safely.
class ZBCustomDataImpl {
public:
    virtual ~ZBCustomDataImpl() = default;
};
