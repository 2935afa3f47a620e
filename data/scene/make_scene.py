#!/usr/bin/env python3
"""Writes the pipeline tests' scene (a text X file) and its textures into the video module's folder.

The scene: a textured ground, a pillar, a spinning cube with an orbiting moon, a two-bone arm that
bends (the skinned mesh) and the frame "CameraDummy" circling the origin. Time runs in ticks of one
per second; the animation loops every 2000, so steps of 20 to 100 per frame give 20 to 100 frames
per loop. Run it again after changing it: the output is deterministic.
"""
import math
import os
import struct
import sys
import zlib

PERIOD = 2000


def png(path, width, height, pixel):
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def textures(folder):
    os.makedirs(folder, exist_ok=True)
    png(os.path.join(folder, "checker.png"), 64, 64,
        lambda x, y: (200, 200, 190) if (x // 8 + y // 8) % 2 else (70, 90, 120))
    png(os.path.join(folder, "stone.png"), 64, 64,
        lambda x, y: (150 + (x * 7 + y * 13) % 40, 120 + (x * 5) % 30, 90) if y % 16 else (60, 50, 40))
    png(os.path.join(folder, "wood.png"), 64, 64,
        lambda x, y: (160 + int(40 * math.sin(math.hypot(x - 32, y - 32) / 2)), 100, 40))
    png(os.path.join(folder, "skin.png"), 64, 64,
        lambda x, y: (230, 180, 60) if (y // 8) % 2 else (40, 160, 80))


def f(v):
    return "%.6f" % v


def matrix(m):
    return ",".join(f(v) for row in m for v in row) + ";;"


def translation(x, y, z):
    return [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [x, y, z, 1]]


def mesh(name, vertices, normals, uvs, faces, face_materials, materials, extra=""):
    """vertices, normals, uvs: lists per vertex; faces: lists of vertex indices."""
    out = ["Mesh %s {" % name if name else "Mesh {", " %d;" % len(vertices)]
    out.append(",\n".join("  %s;%s;%s;" % tuple(f(c) for c in v) for v in vertices) + ";")
    out.append(" %d;" % len(faces))
    out.append(",\n".join("  %d;%s;" % (len(fc), ",".join(map(str, fc))) for fc in faces) + ";")
    out.append(" MeshNormals {\n  %d;" % len(normals))
    out.append(",\n".join("  %s;%s;%s;" % tuple(f(c) for c in n) for n in normals) + ";")
    out.append("  %d;" % len(faces))
    out.append(",\n".join("  %d;%s;" % (len(fc), ",".join(map(str, fc))) for fc in faces) + ";\n }")
    out.append(" MeshTextureCoords {\n  %d;" % len(uvs))
    out.append(",\n".join("  %s;%s;" % (f(u), f(v)) for u, v in uvs) + ";\n }")
    out.append(" MeshMaterialList {\n  %d;\n  %d;" % (len(materials), len(face_materials)))
    out.append("  " + ",".join(map(str, face_materials)) + ";")
    for colour, texture in materials:
        out.append("  Material {\n   %s;%s;%s;%s;;\n   12.000000;\n   0.300000;0.300000;0.300000;;\n"
                   "   0.000000;0.000000;0.000000;;" % tuple(f(c) for c in colour))
        if texture:
            out.append('   TextureFilename {\n    "%s";\n   }' % texture.replace("\\", "\\\\"))
        out.append("  }")
    out.append(" }")
    out.append(extra)
    out.append("}")
    return "\n".join(out)


def box(name, sx, sy, sz, cy, materials, face_materials):
    """A box centred on (0, cy, 0): four vertices per side, quads."""
    vertices, normals, uvs, faces = [], [], [], []
    sides = [((1, 0, 0), (0, 0, 1), (0, 1, 0)), ((-1, 0, 0), (0, 0, -1), (0, 1, 0)),
             ((0, 1, 0), (1, 0, 0), (0, 0, 1)), ((0, -1, 0), (1, 0, 0), (0, 0, -1)),
             ((0, 0, 1), (-1, 0, 0), (0, 1, 0)), ((0, 0, -1), (1, 0, 0), (0, 1, 0))]
    half = (sx / 2, sy / 2, sz / 2)
    for n, u, v in sides:
        base = len(vertices)
        for a, b, t in ((-1, -1, (0, 1)), (-1, 1, (0, 0)), (1, 1, (1, 0)), (1, -1, (1, 1))):
            p = [n[i] * half[i] + a * u[i] * half[i] + b * v[i] * half[i] for i in range(3)]
            p[1] += cy
            vertices.append(p)
            normals.append(n)
            uvs.append(t)
        # Clockwise seen from outside: Direct3D's front faces.
        c = [(n[1] * u[2] - n[2] * u[1]), (n[2] * u[0] - n[0] * u[2]), (n[0] * u[1] - n[1] * u[0])]
        same = sum(c[i] * v[i] for i in range(3)) > 0
        faces.append([base, base + 3, base + 2, base + 1] if same else [base, base + 1, base + 2, base + 3])
    return mesh(name, vertices, normals, uvs, faces, face_materials, materials)


def arm():
    """A tube of 32 sides from y = 0 to 10 around the rig's origin, bending between y = 4 and 6."""
    sides = 32
    rings = [r / 4 for r in range(41)]
    vertices, normals, uvs, faces, face_materials = [], [], [], [], []
    for y in rings:
        for k in range(sides + 1):
            a = 2 * math.pi * k / sides
            vertices.append([0.9 * math.cos(a), y, 0.9 * math.sin(a)])
            normals.append([math.cos(a), 0, math.sin(a)])
            uvs.append([k / sides, y / 10])
    for r in range(len(rings) - 1):
        for k in range(sides):
            a, b = r * (sides + 1) + k, r * (sides + 1) + k + 1
            c, d = a + sides + 1, b + sides + 1
            faces.append([a, c, d, b])
            face_materials.append(0 if rings[r] < 5 else 1)
    weights = {0: [], 1: []}
    for i, (x, y, z) in enumerate(vertices):
        w1 = min(1.0, max(0.0, (y - 4) / 2))
        if w1 < 1:
            weights[0].append((i, 1 - w1))
        if w1 > 0:
            weights[1].append((i, w1))
    extra = [" XSkinMeshHeader {\n  2;\n  2;\n  2;\n }"]
    offsets = {0: translation(0, 0, 6), 1: translation(0, -5, 6)}
    for bone in (0, 1):
        pairs = weights[bone]
        extra.append(' SkinWeights {\n  "Bone%d";\n  %d;\n  %s;\n  %s;\n  %s\n }' % (
            bone, len(pairs), ",".join(str(i) for i, _ in pairs), ",".join(f(w) for _, w in pairs),
            matrix(offsets[bone])))
    # The mesh lies where the rig stands (z = -6): its vertices are in the bones' bind space.
    vertices = [[x, y, z - 6] for x, y, z in vertices]
    materials = [((1, 1, 1, 1), "D:\\art\\skins\\skin.png"), ((0.2, 0.5, 0.9, 1), None)]
    return mesh("ArmMesh", vertices, normals, uvs, faces, face_materials, materials, "\n".join(extra))


def quaternion_y(angle):
    return (math.cos(angle / 2), 0.0, math.sin(angle / 2), 0.0)


def quaternion_z(angle):
    return (math.cos(angle / 2), 0.0, 0.0, math.sin(angle / 2))


def key_block(kind, keys):
    width = {0: 4, 1: 3, 2: 3}[kind]
    lines = ",\n".join("   %d;%d;%s;;" % (t, width, ",".join(f(c) for c in v)) for t, v in keys)
    return "  AnimationKey {\n   %d;\n   %d;\n%s;\n  }" % (kind, len(keys), lines)


def animation(name, frame, blocks):
    return "Animation %s {\n  {%s}\n%s\n }" % (name, frame, "\n".join(blocks))


def camera_position(t):
    start = math.atan2(-30.7805405, 28.0845108)
    radius = math.hypot(28.0845108, -30.7805405)
    a = start + 2 * math.pi * t / PERIOD
    return (radius * math.cos(a), 21.3978062, radius * math.sin(a))


def scene():
    parts = ["xof 0303txt 0032", "// The pipeline tests' scene, written by data/scene/make_scene.py.", "",
             "AnimationTicksPerSecond {\n 1;\n}", ""]
    ground = box("GroundMesh", 40, 0.5, 40, -0.25, [((0.9, 0.9, 0.9, 1), ".\\art\\ground\\checker.png")], [0] * 6)
    pillar = box("PillarMesh", 2, 8, 2, 4, [((1, 1, 1, 1), "C:\\work\\textures\\stone.png")], [0] * 6)
    cube = box("CubeMesh", 3, 3, 3, 0, [((1, 1, 1, 1), "wood.png"), ((0.9, 0.15, 0.1, 1), None)],
               [0, 0, 1, 1, 0, 0])
    moon = box("MoonMesh", 1, 1, 1, 0, [((0.8, 0.8, 0.2, 1), None)], [0] * 6)
    parts.append("""Frame Scene {
 FrameTransformMatrix { %s }
 Frame Ground {
  FrameTransformMatrix { %s }
%s
 }
 Frame CameraDummy {
  FrameTransformMatrix { %s }
 }
 Frame {
  FrameTransformMatrix { %s }
%s
 }
 Frame {
  FrameTransformMatrix { %s }
  Frame Spinner {
   FrameTransformMatrix { %s }
%s
   Frame {
    FrameTransformMatrix { %s }
%s
   }
  }
 }
 Frame Arm {
  FrameTransformMatrix { %s }
%s
 }
 Frame Rig {
  FrameTransformMatrix { %s }
  Frame Bone0 {
   FrameTransformMatrix { %s }
   Frame Bone1 {
    FrameTransformMatrix { %s }
   }
  }
 }
}""" % (matrix(translation(0, 0, 0)), matrix(translation(0, 0, 0)), ground,
        matrix(translation(*camera_position(0))), matrix(translation(-9, 0, 6)), pillar,
        matrix(translation(8, 0, 5)), matrix(translation(0, 3, 0)), cube,
        matrix(translation(3.5, 1, 0)), moon,
        matrix(translation(0, 0, 0)), arm(),
        matrix(translation(0, 0, -6)), matrix(translation(0, 0, 0)), matrix(translation(0, 5, 0))))
    camera = [(t, camera_position(t)) for t in range(0, PERIOD + 1, 100)]
    spin = [(t, quaternion_y(2 * math.pi * t / PERIOD)) for t in range(0, PERIOD + 1, 250)]
    bend = [(t, quaternion_z(math.radians(70) * math.sin(math.pi * t / PERIOD))) for t in range(0, PERIOD + 1, 100)]
    parts.append("")
    parts.append("AnimationSet Loop {\n %s\n %s\n %s\n}" % (
        animation("CameraPath", "CameraDummy", [key_block(2, camera)]),
        animation("Spin", "Spinner", [key_block(0, spin), key_block(2, [(0, (0, 3, 0)), (PERIOD, (0, 3, 0))])]),
        animation("Bend", "Bone1", [key_block(0, bend), key_block(2, [(0, (0, 5, 0)), (PERIOD, (0, 5, 0))])])))
    return "\n".join(parts) + "\n"


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "install", "Modules", "vntr2d3dvideo")
    textures(os.path.join(folder, "textures"))
    with open(os.path.join(folder, "vntrscene.x"), "w", newline="\n") as out:
        out.write(scene())


if __name__ == "__main__":
    main()
