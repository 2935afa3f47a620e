#pragma once
// The scene that the stress test animates and draws; the base class answers for an empty scene.

#include "Containers.h"
#include "d3d9/d3d9.h"
#include "d3d9/d3dx9.h"

namespace d3d9test {

class VirtualReality {
public:
    virtual ~VirtualReality() = default;
    virtual bool setupAnimation(IDirect3DDevice9* renderDevice) { return (void)renderDevice, false; }
    virtual bool loadVirtualReality(const vnt::String& filename, IDirect3DDevice9* renderDevice) {
        return (void)filename, (void)renderDevice, false;
    }
    virtual bool advance(float timeStep) { return (void)timeStep, true; }
    virtual bool render(IDirect3DDevice9* renderDevice) { return (void)renderDevice, false; }
    virtual D3DXVECTOR3 cameraPosition() const = 0;
    virtual D3DXVECTOR3 cameraTarget() const = 0;
    virtual bool loadResource(const vnt::String& name, IDirect3DDevice9* renderDevice) = 0;
    virtual int resourceCount() const = 0;
    // A point light of the colour; the base class leaves specular and ambient black.
    virtual void createLight(const D3DCOLORVALUE& colour, D3DLIGHT9& light);
};

}  // namespace d3d9test
