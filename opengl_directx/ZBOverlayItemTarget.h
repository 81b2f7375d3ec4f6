#pragma once

// Where an overlay list puts its entries: the simple overlay layer in the program, a recording
// stand-in in tests. Caller thread. Text and paths are UTF-8; x, y are the centre (0..1, y
// upward), width and height fractions of the output, colours and opacity 0..1, rotation in
// degrees, align an anchor code (-1 none, 0..8). Each returns false when it added nothing.
class ZBOverlayItemTarget {
public:
    virtual ~ZBOverlayItemTarget() = default;

    virtual bool addText(const char* text, float x, float y, float width, float height, int fontSize,
                         const char* font, float r, float g, float b, float opacity, float rotation, int fontStyle,
                         int align) = 0;
    virtual bool addImageOrVideo(const char* path, float x, float y, float width, float height, float opacity,
                                 float rotation, int align) = 0;
};
