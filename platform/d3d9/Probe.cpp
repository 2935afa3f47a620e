// d3d9_probe: the GL back end of the 3D layer on this machine. Exit code 0 when it offers a
// surfaceless compatibility-profile context, 1 otherwise.

#include <cstdio>

#include "d3d9/Layer.h"

int main() {
    d3d9layer::Probe p = d3d9layer::probe();
    std::printf("back end: %s\nEGL: %s\nGL: %s\nvendor: %s\nrenderer: %s\ncompatibility profile: %s\n"
                "surfaceless context: %s\nmax samples: %d\n",
                p.backend.c_str(), p.eglVersion.c_str(), p.glVersion.c_str(), p.glVendor.c_str(),
                p.glRenderer.c_str(), p.compatibilityProfile ? "yes" : "no", p.surfacelessContext ? "yes" : "no",
                p.maxSamples);
    if (!p.ok) std::printf("not usable: %s\n", p.error.c_str());
    return p.ok ? 0 : 1;
}
