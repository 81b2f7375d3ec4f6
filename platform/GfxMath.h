#pragma once

// Matrix arithmetic of the graphics layer: row vectors (p' = p × M), left-handed view
// space, depth 0 to 1, the conventions the render back ends compute their matrices in.
namespace platform::gfx {

struct Float3 {
    float x = 0, y = 0, z = 0;
};

struct Matrix {
    float m[4][4] = {};  // m[row][column]
};

Matrix identity();
Matrix multiply(const Matrix& a, const Matrix& b);  // a then b
Matrix scaling(float x, float y, float z);
Matrix rotationZ(float radians);  // +x turns towards +y
Matrix translation(float x, float y, float z);
Matrix orthographicOffCenterLH(float left, float right, float bottom, float top, float zNear, float zFar);
Matrix perspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
Matrix lookAtLH(Float3 eye, Float3 at, Float3 up);

// Row vector (x, y, z, w) times the matrix.
void transform(const Matrix& matrix, const float in[4], float out[4]);

}  // namespace platform::gfx
