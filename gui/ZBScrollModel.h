#pragma once

#include <cstdint>

// The arithmetic of one scroll bar: a content extent, the visible page of it, a track and a thumb
// of a minimum length. The content position and the thumb position follow each other; whichever
// was set last counts, and the other is derived at the next update(). Setters never update.
// A plain value; one thread at a time.
class ZBScrollModel {
public:
    // allowOverscroll: the content may be pulled past either end until one unit stays in the page.
    explicit ZBScrollModel(bool overscroll);

    void setPageSize(double size);
    // Returns the track length, which always exceeds the minimum thumb length.
    double setTrack(double length, double minThumb);
    double setTotal(double extent);
    void setContentPosition(double position);
    void setThumbPosition(double position);

    // Recomputes thumb size, thumb position and content position, stores and returns them.
    void update(double& outThumbSize, double& outThumbPosition, double& outContentPosition);

    double getContentPosition() const { return contentPosition; }
    double getThumbPosition() const { return thumbPosition; }
    double getThumbSize() const { return thumbSize; }

private:
    int32_t allowOverscroll;
    int32_t thumbIsSource = 1;
    double pageSize = 100.0;
    double minThumbSize = 10.0;
    double trackLength = 100.0;
    double thumbSize = 10.0;
    double thumbPosition = 0.0;
    double total = 100.0;
    double contentPosition = 0.0;
};
