#pragma once

#include <cstdint>

// Keywords of the skin's constraint layout and stack views. Each parser compares without regard
// to case (ASCII, independent of the process locale), takes the first match in the order listed,
// and gives 0 for a null text or an unknown keyword unless said otherwise. Any thread.

// The codes the parsers give, as the constraint layout and the nodes' stack settings use them.
enum ZBLayoutAttribute : int32_t {
    ZBLayoutAttributeNone = 0,
    ZBLayoutAttributeWidth,
    ZBLayoutAttributeHeight,
    ZBLayoutAttributeCenterX,
    ZBLayoutAttributeCenterY,
    ZBLayoutAttributeLeading,
    ZBLayoutAttributeTrailing,
    ZBLayoutAttributeTop,
    ZBLayoutAttributeBottom,
    ZBLayoutAttributeFirstBaseline,
    ZBLayoutAttributeLastBaseline,
    ZBLayoutAttributeCount
};
enum ZBLayoutRelation : int32_t {
    ZBLayoutRelationLessOrEqual = 0,
    ZBLayoutRelationGreaterOrEqual,
    ZBLayoutRelationEqual
};
enum ZBStackAxis : int32_t { ZBStackAxisNone = 0, ZBStackAxisHorizontal, ZBStackAxisVertical };
enum ZBStackDistribution : int32_t {
    ZBStackDistributionFill = 0,
    ZBStackDistributionFillEqually,
    ZBStackDistributionFillProportionally,
    ZBStackDistributionEqualSpacing,
    ZBStackDistributionEqualCentering
};
enum ZBStackAlignment : int32_t {
    ZBStackAlignmentFill = 0,
    ZBStackAlignmentLeading,
    ZBStackAlignmentTop,
    ZBStackAlignmentFirstBaseline,
    ZBStackAlignmentCenter,
    ZBStackAlignmentTrailing,
    ZBStackAlignmentBottom,
    ZBStackAlignmentLastBaseline
};

// None 0, Width, Height, CenterX, CenterY, Leading, Trailing, Top, Bottom, FirstBaseline,
// LastBaseline 10.
int32_t parseLayoutAttribute(const char* text);

// "le" or "lt" 0, "ge" or "gt" 1, anything else (null too) 2, meaning equal.
int32_t parseLayoutRelation(const char* text);

// None 0, Horizontal 1, Vertical 2.
int32_t parseStackAxis(const char* text);

// Fill 0, FillEqually 1, FillProportionally 2, EqualSpacing 3, EqualCentering 4.
int32_t parseStackDistribution(const char* text);

// Fill 0, Leading 1, Top 2, FirstBaseline 3, Center 4, Trailing 5, Bottom 6, LastBaseline 7.
int32_t parseStackAlignment(const char* text);
