#pragma once
// The layer's frame hierarchies: what the X file reader hands to the skin and animation parts.

#include <string>
#include <vector>

#include "Internal.h"

namespace d3d9layer {

struct RotationKey {
    double time;
    float w, x, y, z;  // quaternion
};
struct VectorKey {
    double time;
    float x, y, z;
};
struct MatrixKey {
    double time;
    D3DXMATRIX matrix;
};

// The keys of one animated frame.
struct FrameAnimation {
    std::string frame;
    std::vector<RotationKey> rotation;
    std::vector<VectorKey> scale;
    std::vector<VectorKey> translation;
    std::vector<MatrixKey> matrices;
};

struct AnimationSet {
    std::string name;
    double ticksPerSecond = 4800;
    std::vector<FrameAnimation> animations;
};

// A controller playing the sets, set i on track i (track 0 enabled), writing the frames of the
// hierarchy by name.
ID3DXAnimationController* makeAnimationController(std::vector<AnimationSet> sets, D3DXFRAME* root);

struct Bone {
    std::string name;
    std::vector<DWORD> vertices;
    std::vector<float> weights;
    D3DXMATRIX offset;
};

ID3DXSkinInfo* makeSkinInfo(DWORD numVertices, std::vector<Bone> bones);

// A mesh made by the layer as a progressive mesh, and a patch mesh holding nothing to draw.
ID3DXPMesh* asProgressiveMesh(ID3DXMesh* mesh);
ID3DXPatchMesh* makePatchMesh(DWORD patches);

// Matrix helpers inside the layer.
D3DXMATRIX matrixFromQuaternion(float w, float x, float y, float z);

}  // namespace d3d9layer
