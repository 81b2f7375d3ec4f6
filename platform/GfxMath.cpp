/*
 * Every builder returns a new matrix by value and shares no state with the others. The affine ones
 * start from identity() and overwrite a few cells, while the two projections start from the
 * all-zero Matrix and set each non-zero cell themselves. Translation lives in row 3, so a matrix
 * composed by multiply() applies its left operand first when transform() runs a vector through it.
 */
#include "platform/GfxMath.h"

#include <cmath>

namespace platform::gfx {

Matrix identity() {
    Matrix r;
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
    return r;
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

Matrix scaling(float x, float y, float z) {
    Matrix r = identity();
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    return r;
}

Matrix rotationZ(float radians) {
    Matrix r = identity();
    const float c = std::cos(radians), s = std::sin(radians);
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

Matrix translation(float x, float y, float z) {
    Matrix r = identity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

// Row 3 shifts what the diagonal scales. With left 0 and right 800, x = 800 gives 800 * 2/800 - 1
// = 1 and x = 0 gives -1; bottom 600 with top 0 makes y = 0 land at 1.
Matrix orthographicOffCenterLH(float left, float right, float bottom, float top, float zNear, float zFar) {
    Matrix r;
    r.m[0][0] = 2.0f / (right - left);
    r.m[1][1] = 2.0f / (top - bottom);
    r.m[2][2] = 1.0f / (zFar - zNear);
    r.m[3][0] = (left + right) / (left - right);
    r.m[3][1] = (top + bottom) / (bottom - top);
    r.m[3][2] = zNear / (zNear - zFar);
    r.m[3][3] = 1.0f;
    return r;
}

Matrix perspectiveFovLH(float fovY, float aspect, float zNear, float zFar) {
    Matrix r;
    const float yScale = 1.0f / std::tan(fovY * 0.5f);
    r.m[0][0] = yScale / aspect;
    r.m[1][1] = yScale;
    r.m[2][2] = zFar / (zFar - zNear);
    // Copies view z into w, so the divide by w shrinks distant points; z = zNear then gives depth
    // 0 and z = zFar gives zFar / zFar = 1.
    r.m[2][3] = 1.0f;
    r.m[3][2] = -zNear * zFar / (zFar - zNear);
    return r;
}

namespace {
Float3 sub(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Float3 cross(Float3 a, Float3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Float3 normalize(Float3 v) {
    const float length = std::sqrt(dot(v, v));
    // A zero vector comes back unchanged, which avoids a division by zero when eye equals at.
    return length > 0 ? Float3{v.x / length, v.y / length, v.z / length} : v;
}
}  // namespace

Matrix lookAtLH(Float3 eye, Float3 at, Float3 up) {
    const Float3 zAxis = normalize(sub(at, eye));
    const Float3 xAxis = normalize(cross(up, zAxis));
    const Float3 yAxis = cross(zAxis, xAxis);
    Matrix r = identity();
    const Float3 axes[3] = {xAxis, yAxis, zAxis};
    for (int column = 0; column < 3; ++column) {
        r.m[0][column] = axes[column].x;
        r.m[1][column] = axes[column].y;
        r.m[2][column] = axes[column].z;
        r.m[3][column] = -dot(axes[column], eye);
    }
    return r;
}

// in and out must be separate arrays: out[j] is written while later columns still read all of in.
void transform(const Matrix& matrix, const float in[4], float out[4]) {
    for (int j = 0; j < 4; ++j) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) sum += in[k] * matrix.m[k][j];
        out[j] = sum;
    }
}

}  // namespace platform::gfx
