/*
 * Scene camera: eye and look-at points with a fixed +y up vector give the view matrix; a fixed
 * field of view, aspect ratio 1.33 and near plane 1 give the left-handed projection.
 */
#include "PerspectiveViewer.h"

#include <cmath>
#include <limits>

namespace d3d9test {

PerspectiveViewer::PerspectiveViewer()
    : m_translation{0, 0, 0}, m_lookAt{0, 0, 1}, m_up{0, 1, 0}, m_fieldOfView(0.785398185f), m_aspectRatio(1.33f),
      m_nearPlane(1.0f), m_farPlane(std::numeric_limits<float>::max()) {}

void PerspectiveViewer::setTranslation(const D3DXVECTOR3& point) { m_translation = point; }

void PerspectiveViewer::setLookAt(const D3DXVECTOR3& point) { m_lookAt = point; }

D3DXMATRIX PerspectiveViewer::viewTransform() const {
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &m_translation, &m_lookAt, &m_up);
    return view;
}

D3DXMATRIX PerspectiveViewer::projectionTransform() const {
    // y is the cotangent of half the field of view, and x divides it by the aspect ratio: y = 1
    // gives x ≈ 0.752.
    const float y = 1.0f / std::tan(m_fieldOfView / 2);
    const float x = y / m_aspectRatio;
    // With the largest float as far plane, far − near rounds to far: q is exactly 1.
    const float q = m_farPlane / (m_farPlane - m_nearPlane);
    return D3DXMATRIX{{{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, q, 1}, {0, 0, -m_nearPlane * q, 0}}};
}

}  // namespace d3d9test
