// The animation controller: sets of keys played on tracks; each advance writes the animated frames'
// matrices by frame name.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Scene.h"

namespace d3d9layer {

// Rotation matrix of a unit quaternion (w, x, y, z) in the row-vector layout the rest of the file
// uses: the upper 3x3 is the rotation and the last row and column are the identity's. For w = 1
// and x = y = z = 0 every off-diagonal term is 0 and the result is the identity.
D3DXMATRIX matrixFromQuaternion(float w, float x, float y, float z) {
    return D3DXMATRIX{{{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0},
                       {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0},
                       {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0},
                       {0, 0, 0, 1}}};
}

namespace {

// Index of the last key at or before t, and the share of the way to the next one.
template <class Key>
std::pair<std::size_t, float> locate(const std::vector<Key>& keys, double t) {
    // Precondition: keys is not empty. One key, or a time at or before the first key, gives key 0
    // with a share of 0; callers read a share of 0 as "use key i unchanged", so keys[i + 1] is
    // never touched then.
    if (keys.size() == 1 || t <= keys.front().time) return {0, 0.0f};
    // Past the last key the last pose is held rather than extrapolated.
    if (t >= keys.back().time) return {keys.size() - 1, 0.0f};
    // upper_bound finds the first key strictly after t; t lies strictly between the first and last
    // key times here, so that key exists and is not the first, and i + 1 stays in range. Example:
    // times 0, 10, 20 and t = 15 give next at index 2, i = 1 and a share of 0.5.
    auto next = std::upper_bound(keys.begin(), keys.end(), t, [](double v, const Key& k) { return v < k.time; });
    std::size_t i = static_cast<std::size_t>(next - keys.begin()) - 1;
    double span = keys[i + 1].time - keys[i].time;
    // Two keys with the same time would divide by zero, so the share falls back to 0 and key i is
    // used.
    return {i, span > 0 ? static_cast<float>((t - keys[i].time) / span) : 0.0f};
}

// Blends each component linearly between the two keys around t; the result carries t as its time.
VectorKey lerp(const std::vector<VectorKey>& keys, double t) {
    auto [i, s] = locate(keys, t);
    if (s == 0.0f) return keys[i];
    const VectorKey& a = keys[i];
    const VectorKey& b = keys[i + 1];
    return {t, a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s};
}

RotationKey slerp(const std::vector<RotationKey>& keys, double t) {
    auto [i, s] = locate(keys, t);
    if (s == 0.0f) return keys[i];
    RotationKey a = keys[i];
    RotationKey b = keys[i + 1];
    // The dot product is the cosine of the angle between the two quaternions; q and -q are the
    // same rotation, so a negative one means negating b gives the shorter arc.
    float d = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    if (d < 0) {  // the shorter way round
        b = {b.time, -b.w, -b.x, -b.y, -b.z};
        d = -d;
    }
    float ka = 1 - s, kb = s;
    // For nearly parallel quaternions sin(angle) is close to zero, so above a cosine of 0.9995 the
    // plain linear weights 1 - s and s are kept instead of dividing by it.
    if (d < 0.9995f) {
        float angle = std::acos(d);
        float sine = std::sin(angle);
        ka = std::sin((1 - s) * angle) / sine;
        kb = std::sin(s * angle) / sine;
    }
    RotationKey r{t, a.w * ka + b.w * kb, a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb};
    // Renormalising keeps matrixFromQuaternion's input a unit quaternion; a zero-length result is
    // returned as it is.
    float l = std::sqrt(r.w * r.w + r.x * r.x + r.y * r.y + r.z * r.z);
    if (l > 0) r = {t, r.w / l, r.x / l, r.y / l, r.z / l};
    return r;
}

// Samples one frame's animation at t, in ticks. Matrix keys, when present, win and are blended
// element by element; otherwise rotation, scale and translation are each optional and an absent
// one leaves the identity's part.
D3DXMATRIX sample(const FrameAnimation& a, double t) {
    if (!a.matrices.empty()) {
        auto [i, s] = locate(a.matrices, t);
        if (s == 0.0f) return a.matrices[i].matrix;
        D3DXMATRIX m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m.m[r][c] = a.matrices[i].matrix.m[r][c] + (a.matrices[i + 1].matrix.m[r][c] - a.matrices[i].matrix.m[r][c]) * s;
        return m;
    }
    // Scale, then rotation, then translation (row vectors).
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (!a.rotation.empty()) {
        RotationKey q = slerp(a.rotation, t);
        m = matrixFromQuaternion(q.w, q.x, q.y, q.z);
    }
    if (!a.scale.empty()) {
        // Multiplying row r of the rotation by the scale's r-th component equals scale times
        // rotation, so with row vectors the scale applies first.
        VectorKey s = lerp(a.scale, t);
        for (int c = 0; c < 3; ++c) {
            m.m[0][c] *= s.x;
            m.m[1][c] *= s.y;
            m.m[2][c] *= s.z;
        }
    }
    if (!a.translation.empty()) {
        VectorKey p = lerp(a.translation, t);
        // Translation sits in the fourth row and is written after scaling, so it is never scaled.
        m.m[3][0] = p.x;
        m.m[3][1] = p.y;
        m.m[3][2] = p.z;
    }
    return m;
}

// Depth-first search, children before later siblings, for the first frame whose name matches;
// nameless frames are skipped and nullptr means no match.
D3DXFRAME* findFrame(D3DXFRAME* frame, const std::string& name) {
    for (; frame != nullptr; frame = frame->pFrameSibling) {
        if (frame->Name != nullptr && name == frame->Name) return frame;
        if (D3DXFRAME* f = findFrame(frame->pFrameFirstChild, name)) return f;
    }
    return nullptr;
}

// One track per animation set, track i playing set i. The constructor resolves each animation's
// frame once into bound, and AdvanceTime samples only those pairs, so the frame hierarchy passed
// in must outlive the controller.
class AnimationController final : public Counted<ID3DXAnimationController> {
public:
    AnimationController(std::vector<AnimationSet> s, D3DXFRAME* root)
        : Counted("ID3DXAnimationController"), sets(std::move(s)), tracks(sets.size()) {
        // Animations with no keys at all, or whose frame is not in the hierarchy, are dropped
        // silently.
        for (std::size_t i = 0; i < sets.size(); ++i) {
            Bound b;
            for (const FrameAnimation& a : sets[i].animations) {
                bool keyed = !a.matrices.empty() || !a.rotation.empty() || !a.scale.empty() || !a.translation.empty();
                if (D3DXFRAME* f = findFrame(root, a.frame); f != nullptr && keyed) b.push_back({f, &a});
            }
            bound.push_back(std::move(b));
            // A set's period is its latest key time over every key list, turned from ticks into
            // seconds. Example: a last key at 4800 ticks with 4800 ticks per second gives a period
            // of 1 second; a set with no keys gets 0.
            double last = 0;
            for (const FrameAnimation& a : sets[i].animations) {
                if (!a.rotation.empty()) last = std::max(last, a.rotation.back().time);
                if (!a.scale.empty()) last = std::max(last, a.scale.back().time);
                if (!a.translation.empty()) last = std::max(last, a.translation.back().time);
                if (!a.matrices.empty()) last = std::max(last, a.matrices.back().time);
            }
            periods.push_back(last / sets[i].ticksPerSecond);
        }
        // Only track 0 starts enabled, so a new controller plays the first set alone.
        if (!tracks.empty()) tracks[0].Enable = 1;
    }
    UINT GetMaxNumTracks() override { return static_cast<UINT>(tracks.size()); }
    UINT GetNumAnimationSets() override { return static_cast<UINT>(sets.size()); }
    // Positions go back to 0; enable flags and speeds are kept.
    HRESULT ResetTime() override {
        time = 0;
        for (auto& t : tracks) t.Position = 0;
        return D3D_OK;
    }
    double GetTime() override { return time; }
    HRESULT AdvanceTime(double delta, void*) override {
        // A NaN or infinite delta is refused before time or any track position changes.
        if (!std::isfinite(delta)) return D3DERR_INVALIDCALL;
        time += delta;
        // The first enabled track that animates a frame sets its matrix.
        written.clear();
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            D3DXTRACK_DESC& track = tracks[i];
            // Disabled tracks still advance, so enabling one later picks up at its advanced
            // position.
            track.Position += delta * track.Speed;
            if (!track.Enable) continue;
            double local = 0;
            // Local time wraps into [0, period); fmod keeps the sign of a negative position, hence
            // adding the period. Example: position -0.25 with period 1 gives -0.25, then 0.75. A
            // period of 0 samples at time 0.
            if (periods[i] > 0) {
                local = std::fmod(track.Position, periods[i]);
                if (local < 0) local += periods[i];
            }
            // Back from seconds to ticks, the unit of the key times.
            const double ticks = local * sets[i].ticksPerSecond;
            for (const auto& [frame, animation] : bound[i]) {
                if (std::find(written.begin(), written.end(), frame) != written.end()) continue;
                frame->TransformationMatrix = sample(*animation, ticks);
                written.push_back(frame);
            }
        }
        return D3D_OK;
    }
    HRESULT SetTrackEnable(UINT track, BOOL enable) override {
        if (track >= tracks.size()) return D3DERR_INVALIDCALL;
        tracks[track].Enable = enable;
        return D3D_OK;
    }
    HRESULT SetTrackSpeed(UINT track, float speed) override {
        if (track >= tracks.size()) return D3DERR_INVALIDCALL;
        tracks[track].Speed = speed;
        return D3D_OK;
    }
    HRESULT GetTrackDesc(UINT track, D3DXTRACK_DESC* desc) override {
        if (track >= tracks.size() || desc == nullptr) return D3DERR_INVALIDCALL;
        *desc = tracks[track];
        return D3D_OK;
    }

private:
    using Bound = std::vector<std::pair<D3DXFRAME*, const FrameAnimation*>>;
    // Gives every track a fixed starting description instead of zeroes, so tracks made by sizing
    // the vector start usable.
    struct TrackDefaults : D3DXTRACK_DESC {
        TrackDefaults() : D3DXTRACK_DESC{1.0f, 1.0f, 0.0, 0} {}
    };
    std::vector<AnimationSet> sets;
    std::vector<TrackDefaults> tracks;
    std::vector<Bound> bound;
    std::vector<double> periods;  // seconds
    std::vector<D3DXFRAME*> written;  // during an advance
    double time = 0;
};

}  // namespace

// The controller holds pointers into root's frames, so root must stay alive as long as the
// returned object.
ID3DXAnimationController* makeAnimationController(std::vector<AnimationSet> sets, D3DXFRAME* root) {
    return new AnimationController(std::move(sets), root);
}

}  // namespace d3d9layer
