/*
 * Derives a scroll bar's thumb and content positions from each other. The setters only store, with
 * sizes raised to a usable minimum, and note which position was set last; update does the clamping
 * and writes the results back. The getters can therefore be out of step with the setters until
 * update has run.
 */
#include "gui/ZBScrollModel.h"

#include <algorithm>

ZBScrollModel::ZBScrollModel(bool overscroll) : allowOverscroll(overscroll ? 1 : 0) {}

void ZBScrollModel::setPageSize(double size) { pageSize = std::max(1.0, size); }

double ZBScrollModel::setTrack(double length, double minThumb)
{
    minThumbSize = std::max(1.0, minThumb);
    trackLength = std::max(2.0, length);
    if (minThumbSize >= trackLength)
        trackLength = minThumbSize + 1.0;
    return trackLength;
}

double ZBScrollModel::setTotal(double extent)
{
    total = std::max(0.0, extent);
    return total;
}

void ZBScrollModel::setContentPosition(double position)
{
    contentPosition = position;
    thumbIsSource = 0;
}

void ZBScrollModel::setThumbPosition(double position)
{
    thumbPosition = position;
    thumbIsSource = 1;
}

void ZBScrollModel::update(double& outThumbSize, double& outThumbPosition, double& outContentPosition)
{
    outThumbSize = outThumbPosition = outContentPosition = -1.0;

    // A track and page of 100 with a total of 400 give a thumb of 25; without content the thumb
    // fills the track.
    thumbSize = total > 0 ? std::min(trackLength, std::max(minThumbSize, trackLength * pageSize / total))
                          : trackLength;
    const double freeTrack = trackLength - thumbSize;
    // One more than the difference: the last scroll step still shows the content's last unit.
    const double range = total - pageSize + 1.0;

    if (thumbIsSource) {
        thumbPosition = std::min(std::max(0.0, thumbPosition), freeTrack);
        // In that example range is 301 and the free track 75, so a thumb at 30 puts the content at
        // 120.4.
        contentPosition = freeTrack > 0 ? std::max(0.0, range) * thumbPosition / freeTrack : 0.0;
    } else {
        const double low = allowOverscroll ? 1.0 - pageSize : 0.0;
        const double high = allowOverscroll ? total - 1.0 : std::max(0.0, range);
        // The upper bound is applied last, so it wins when the two cross.
        contentPosition = std::min(std::max(contentPosition, low), high);
        // Content pulled before its start leaves the thumb at 0; past range, the thumb waits at
        // the track's end.
        if (contentPosition <= 0)
            thumbPosition = 0.0;
        else
            thumbPosition = range > 0 ? std::min(freeTrack, std::max(0.0, freeTrack * contentPosition / range))
                                      : 0.0;
    }
    outThumbSize = thumbSize;
    outThumbPosition = thumbPosition;
    outContentPosition = contentPosition;
}
