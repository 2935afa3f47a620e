#pragma once
// The scene's camera: eye point, look-at point and a left-handed perspective projection.

#include "d3d9/d3dx9.h"

namespace d3d9test {

class PerspectiveViewer {
public:
    PerspectiveViewer();
    void setTranslation(const D3DXVECTOR3& point);
    const D3DXVECTOR3& translation() const { return m_translation; }
    void setLookAt(const D3DXVECTOR3& point);
    const D3DXVECTOR3& lookAt() const { return m_lookAt; }
    D3DXMATRIX viewTransform() const;
    D3DXMATRIX projectionTransform() const;

private:
    D3DXVECTOR3 m_translation;
    D3DXVECTOR3 m_lookAt;
    D3DXVECTOR3 m_up;
    float m_fieldOfView;
    float m_aspectRatio;
    float m_nearPlane;
    float m_farPlane;
};

}  // namespace d3d9test
