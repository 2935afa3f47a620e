// Matrix helpers with Direct3D's conventions: row vectors, left-handed, depth 0 to 1.

#include <cmath>

#include "d3d9/d3dx9.h"

namespace {
D3DXVECTOR3 sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3DXVECTOR3 cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
D3DXVECTOR3 normalised(const D3DXVECTOR3& v) {
    float l = std::sqrt(dot(v, v));
    // A zero-length vector is returned unchanged rather than divided by zero.
    return l > 0 ? D3DXVECTOR3{v.x / l, v.y / l, v.z / l} : v;
}
}  // namespace

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    *out = D3DXMATRIX{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    return out;
}

// With row vectors, the product applies a first and then b. The result is built in a temporary, so
// out may be the same matrix as a or b.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    D3DXMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a->m[i][k] * b->m[k][j];
    *out = r;
    return out;
}

// The forward axis z points from eye to at, and x = up × z. Then y = z × x is already unit length,
// because z and x are unit vectors at right angles. The last row moves the eye to the origin. For
// example, eye (0,0,-5) looking at the origin with up along +y gives the identity axes and a last
// row of (0,0,5,1).
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up) {
    D3DXVECTOR3 z = normalised(sub(*at, *eye));
    D3DXVECTOR3 x = normalised(cross(*up, z));
    D3DXVECTOR3 y = cross(z, x);
    *out = D3DXMATRIX{{{x.x, y.x, z.x, 0},
                       {x.y, y.y, z.y, 0},
                       {x.z, y.z, z.z, 0},
                       {-dot(x, *eye), -dot(y, *eye), -dot(z, *eye), 1}}};
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar) {
    float y = 1.0f / std::tan(fovY / 2);
    float x = y / aspect;
    // After the divide by w = view z, depth is q - zNear*q/z, which is 0 at zNear and 1 at zFar.
    // For near 1 and far 101, q is 1.01; at z = 101 this gives (102.01 - 1.01) / 101 = 1.
    float q = zFar / (zFar - zNear);
    *out = D3DXMATRIX{{{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, q, 1}, {0, 0, -zNear * q, 0}}};
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    D3DXMatrixIdentity(out);
    // Translation sits in the fourth row because points are row vectors multiplied on the left.
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float a) {
    float c = std::cos(a), s = std::sin(a);
    *out = D3DXMATRIX{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
    return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float a) {
    float c = std::cos(a), s = std::sin(a);
    *out = D3DXMATRIX{{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
    return out;
}
