#pragma once

// Window shapes for spectral analysis, by their stored type numbers.
enum ZBWindowType {
    kWindowRectangular = 0,
    kWindowTriangular = 1,
    kWindowBartlett = 2,
    kWindowBartlettHann = 3,
    kWindowHamming = 4,
    kWindowHann = 5,
    kWindowBlackman = 6,
    kWindowExactBlackman = 7,
    kWindowBlackmanHarris = 8,
    kWindowBlackmanNuttall = 9,
    kWindowNuttall = 10,
    kWindowSine = 11,
    kWindowFlatTop = 12,
    kWindowGaussian = 13,  // sigma 0.4
    kWindowLanczos = 14,
    kWindowTukey = 15,     // alpha 0.5
    kWindowWelch = 16,
};

// Fills values[0 .. n-1] with the window of `type` (computed in double, stored as float).
// An unknown type leaves the buffer as it was; n <= 0 writes nothing. A one-point window of any
// shape is 1.
void generateWindow(float* values, int n, int type);
