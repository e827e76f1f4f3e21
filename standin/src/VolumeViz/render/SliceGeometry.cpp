/*
 * Works out where a slice of a volume lands on the screen and which samples it needs.
 * sliceGeometry drives it: the slice's plane is cut with the volume's box into a convex polygon,
 * projected and clipped at the near plane. From that polygon come the resolution level, the
 * screen-linear planes and, for an axis-aligned slice, the rectangle of samples to fetch. A vertex
 * carries object, clip and voxel coordinates together, so a cut keeps the three consistent. A
 * false result means there is nothing to draw, and the output may then be half filled.
 */
#include "SliceGeometry.h"

#include <Inventor/SbLinear.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace standin {

namespace {

struct Vec3d {
    double v[3];
    double& operator[](int i) { return v[i]; }
    double operator[](int i) const { return v[i]; }
};

double dot(const Vec3d& a, const Vec3d& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A polygon vertex: object point, clip coordinates, level-0 voxel coordinates (voxel
// centres at whole numbers).
struct Vertex {
    Vec3d p;
    double clip[4];
    Vec3d u;
};

// The three kinds of coordinates are linear in each other until the division by w, so one t serves
// them all. Use it before that division.
Vertex lerp(const Vertex& a, const Vertex& b, double t) {
    Vertex r;
    for (int i = 0; i < 3; ++i) {
        r.p[i] = a.p[i] + (b.p[i] - a.p[i]) * t;
        r.u[i] = a.u[i] + (b.u[i] - a.u[i]) * t;
    }
    for (int i = 0; i < 4; ++i)
        r.clip[i] = a.clip[i] + (b.clip[i] - a.clip[i]) * t;
    return r;
}

// Keeps the part of a convex polygon where side(v) >= 0 (Sutherland-Hodgman, one plane).
template <class Side> std::vector<Vertex> clipPolygon(const std::vector<Vertex>& in, Side side) {
    // Corners keep their order, and a new one is added where an edge changes sides. An empty
    // polygon stays empty.
    std::vector<Vertex> out;
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vertex& a = in[i];
        const Vertex& b = in[(i + 1) % n];
        const double da = side(a), db = side(b);
        if (da >= 0.0)
            out.push_back(a);
        // The signs differ, so da - db is not zero. With da = 1 and db = -3 the cut lies at t = 1
        // / 4.
        if ((da >= 0.0) != (db >= 0.0))
            out.push_back(lerp(a, b, da / (da - db)));
    }
    return out;
}

Vec3d cross(const Vec3d& a, const Vec3d& b) {
    return Vec3d{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

// The polygon where the plane n . p = d cuts the box, in object coordinates.
std::vector<Vertex> planeBoxPolygon(const Vec3d& n, double d, const double lo[3],
                                    const double hi[3]) {
    Vec3d centre;
    double diagonal = 0.0;
    for (int i = 0; i < 3; ++i) {
        centre[i] = 0.5 * (lo[i] + hi[i]);
        diagonal += (hi[i] - lo[i]) * (hi[i] - lo[i]);
    }
    // The start square reaches at least r from its centre, which is the box's centre dropped onto
    // the plane. The box lies within half a diagonal of its centre, so the square covers the whole
    // cut at any angle.
    const double r = std::sqrt(diagonal) + 1.0;
    // Needs n of unit length, as slicePlane returns it; otherwise the shifted centre would miss
    // the plane.
    const double off = dot(n, centre) - d;
    for (int i = 0; i < 3; ++i)
        centre[i] -= off * n[i];
    // Two unit vectors spanning the plane.
    int smallest = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(n[i]) < std::fabs(n[smallest]))
            smallest = i;
    // The axis along which n is smallest cannot be parallel to n, so the cross product is well
    // above zero in length and can be divided by l1.
    Vec3d a = {{0.0, 0.0, 0.0}};
    a[smallest] = 1.0;
    Vec3d t1 = cross(n, a);
    const double l1 = std::sqrt(dot(t1, t1));
    for (int i = 0; i < 3; ++i)
        t1[i] /= l1;
    const Vec3d t2 = cross(n, t1);

    std::vector<Vertex> poly(4);
    const double su[4] = {-1.0, 1.0, 1.0, -1.0}, sv[4] = {-1.0, -1.0, 1.0, 1.0};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            poly[k].p[i] = centre[i] + r * (su[k] * t1[i] + sv[k] * t2[i]);
    // Two cuts per axis. Fewer than three corners mean that the plane misses the box, which the
    // caller tests.
    for (int axis = 0; axis < 3 && poly.size() >= 3; ++axis) {
        poly = clipPolygon(poly, [&](const Vertex& v) { return v.p[axis] - lo[axis]; });
        if (poly.size() >= 3)
            poly = clipPolygon(poly, [&](const Vertex& v) { return hi[axis] - v.p[axis]; });
    }
    return poly;
}

// The volume's box in object coordinates and the size of its voxels.
struct VoxelBox {
    double lo[3], hi[3], voxel[3];
};

bool voxelBox(const SbBox3f& size, const SbVec3s& dim, VoxelBox& box) {
    if (size.isEmpty())
        return false;
    for (int a = 0; a < 3; ++a) {
        box.lo[a] = size.getMin()[a];
        box.hi[a] = size.getMax()[a];
        box.voxel[a] = (box.hi[a] - box.lo[a]) / dim[a];
        // Written as a negation so that NaN is refused along with zero and negative sizes.
        if (!(box.voxel[a] > 0.0))
            return false;
    }
    return true;
}

// The slice's plane n . p = d in object coordinates, n of unit length.
bool slicePlane(const SoGLRenderAction::SliceDraw& draw, const SbVec3s& dim, const VoxelBox& box,
                Vec3d& normal, double& distance) {
    normal = Vec3d{{0.0, 0.0, 0.0}};
    if (draw.kind == SoGLRenderAction::SliceDraw::ORTHO) {
        if (draw.axis < 0 || draw.axis > 2 ||
            draw.sliceNumber >= static_cast<uint32_t>(dim[draw.axis]))
            return false;
        normal[draw.axis] = 1.0;
        // Through the centre of the voxel layer: a box from -1 to 1 with 4 samples has voxels of
        // 0.5, so slice 1 lies at -1 + 1.5 * 0.5 = -0.25.
        distance = box.lo[draw.axis] +
                   (static_cast<double>(draw.sliceNumber) + 0.5) * box.voxel[draw.axis];
        return true;
    }
    const SbVec3f& n = draw.plane.getNormal();
    for (int a = 0; a < 3; ++a)
        normal[a] = n[a];
    const double length = std::sqrt(dot(normal, normal));
    if (!(length > 0.0) || !std::isfinite(length))
        return false;
    for (int a = 0; a < 3; ++a)
        normal[a] /= length;
    // Divided by the same length as the normal, which leaves the plane where it was.
    distance = draw.plane.getDistanceFromOrigin() / length;
    return std::isfinite(distance);
}

// Object to clip coordinates, row vectors: p * model * view * projection.
void clipMatrix(const SoGLRenderAction::SliceDraw& draw, double mm[4][4]) {
    SbMatrix affine, projection;
    draw.viewVolume.getMatrices(affine, projection);
    const SbMatrix m = draw.modelMatrix * affine * projection;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            mm[r][c] = m[r][c];
}

// The polygon where the plane cuts the box (and the region of interest's part of it),
// projected and cut at the near plane; the far plane and the window are cut per pixel.
bool projectedPolygon(const SoGLRenderAction::SliceDraw& draw, const VoxelBox& box,
                      const Vec3d& normal, double distance, const double mm[4][4],
                      std::vector<Vertex>& poly) {
    double clipLo[3], clipHi[3];
    std::copy(box.lo, box.lo + 3, clipLo);
    std::copy(box.hi, box.hi + 3, clipHi);
    if (draw.roi != nullptr) {
        for (int a = 0; a < 3; ++a) {
            // The region counts voxels with both ends included, hence the + 1.0: 2 to 5 covers
            // four voxels. A region wholly outside the volume leaves nothing to draw.
            clipLo[a] = std::max(clipLo[a], box.lo[a] + draw.roiBox.getMin()[a] * box.voxel[a]);
            clipHi[a] =
                std::min(clipHi[a], box.lo[a] + (draw.roiBox.getMax()[a] + 1.0) * box.voxel[a]);
            if (!(clipLo[a] < clipHi[a]))
                return false;
        }
    }
    poly = planeBoxPolygon(normal, distance, clipLo, clipHi);
    if (poly.size() < 3)
        return false;
    for (Vertex& v : poly) {
        for (int c = 0; c < 4; ++c)
            v.clip[c] = v.p[0] * mm[0][c] + v.p[1] * mm[1][c] + v.p[2] * mm[2][c] + mm[3][c];
        // Subtracting 0.5 puts voxel centres at whole numbers: the box's lower face is at -0.5,
        // the first voxel's centre at 0.
        for (int a = 0; a < 3; ++a)
            v.u[a] = (v.p[a] - box.lo[a]) / box.voxel[a] - 0.5;
    }
    // Near plane first, then w kept at 1e-9 or more, so that the later divisions by w neither fail
    // nor change sign.
    poly = clipPolygon(poly, [](const Vertex& v) { return v.clip[2] + v.clip[3]; });
    poly = clipPolygon(poly, [](const Vertex& v) { return v.clip[3] - 1e-9; });
    return poly.size() >= 3;
}

// The largest on-screen size of a voxel step within the plane, over the polygon's corners
// (a planar polygon is seen largest at one of them).
double pixelsPerVoxel(const std::vector<Vertex>& poly, const Vec3d& normal, const double voxel[3],
                      const double mm[4][4], double vw, double vh) {
    double pixels = 0.0;
    for (int a = 0; a < 3; ++a) {
        Vec3d step = {{0.0, 0.0, 0.0}};
        step[a] = voxel[a];
        // Takes out the part of the step along the normal, so that the rest lies in the slice. An
        // axis parallel to the normal leaves next to nothing and is skipped.
        const double along = dot(step, normal);
        for (int i = 0; i < 3; ++i)
            step[i] -= along * normal[i];
        if (dot(step, step) <= 1e-12 * voxel[a] * voxel[a])
            continue;
        // A step is a direction, so the translation row mm[3] stays out.
        double d[4];
        for (int c = 0; c < 4; ++c)
            d[c] = step[0] * mm[0][c] + step[1] * mm[1][c] + step[2] * mm[2][c];
        for (const Vertex& v : poly) {
            const double w2 = v.clip[3] + d[3];
            if (w2 <= 1e-9) {
                // The step reaches the eye or goes behind it. Infinity makes chooseLevel stay at
                // level 0, the finest.
                pixels = std::numeric_limits<double>::infinity();
                continue;
            }
            const double dx = ((v.clip[0] + d[0]) / w2 - v.clip[0] / v.clip[3]) * 0.5 * vw;
            const double dy = ((v.clip[1] + d[1]) / w2 - v.clip[1] / v.clip[3]) * 0.5 * vh;
            pixels = std::max(pixels, std::sqrt(dx * dx + dy * dy));
        }
    }
    return pixels;
}

// The part whose pixel centres lie in the viewport (half a pixel inside its edges): it
// bounds the samples the slice needs.
std::vector<Vertex> seenPart(const std::vector<Vertex>& poly, double vw, double vh) {
    std::vector<Vertex> seen = poly;
    // With 100 pixels the outermost centres lie at -0.99 and 0.99 in a range of -1 to 1, so the
    // inset is 1 - 1 / 100.
    const double insetX = vw > 0.0 ? 1.0 - 1.0 / vw : 0.0;
    const double insetY = vh > 0.0 ? 1.0 - 1.0 / vh : 0.0;
    seen = clipPolygon(seen, [&](const Vertex& v) { return insetX * v.clip[3] - v.clip[0]; });
    seen = clipPolygon(seen, [&](const Vertex& v) { return insetX * v.clip[3] + v.clip[0]; });
    seen = clipPolygon(seen, [&](const Vertex& v) { return insetY * v.clip[3] - v.clip[1]; });
    seen = clipPolygon(seen, [&](const Vertex& v) { return insetY * v.clip[3] + v.clip[1]; });
    return seen;
}

// The corners on screen and the screen-linear planes of depth, 1/w and u/w, from the
// widest triangle of corners; false for a polygon seen edge-on.
bool screenPlanes(const std::vector<Vertex>& poly, const FrameTarget& target, SliceGeometry& g) {
    const double vx = target.viewportX, vw = target.viewportWidth;
    const double vh = target.viewportHeight;
    // Rows count down from the top, viewportY up from the bottom: height 600, viewportY 50 and
    // viewport height 400 put the top at row 150.
    const double top = target.height - (target.viewportY + vh);
    std::vector<ScreenVertex>& screen = g.screen;
    screen.resize(poly.size());
    for (std::size_t k = 0; k < poly.size(); ++k) {
        const Vertex& v = poly[k];
        ScreenVertex& s = screen[k];
        s.invW = 1.0 / v.clip[3];
        s.x = vx + (v.clip[0] * s.invW + 1.0) * 0.5 * vw;
        s.y = top + (1.0 - v.clip[1] * s.invW) * 0.5 * vh;
        s.z = (v.clip[2] * s.invW + 1.0) * 0.5;
        // Under perspective u is not linear across the screen, but u/w and 1/w are; their quotient
        // gives u back at a pixel.
        for (int a = 0; a < 3; ++a)
            s.uw[a] = v.u[a] * s.invW;
    }
    double best = 0.0;
    std::size_t bi = 0, bj = 0;
    // The triangles tried share corner 0. The widest one gives the largest determinant below and
    // so the least rounding error.
    for (std::size_t i = 1; i < screen.size(); ++i)
        for (std::size_t j = i + 1; j < screen.size(); ++j) {
            const double area =
                std::fabs((screen[i].x - screen[0].x) * (screen[j].y - screen[0].y) -
                          (screen[j].x - screen[0].x) * (screen[i].y - screen[0].y));
            if (area > best) {
                best = area;
                bi = i;
                bj = j;
            }
        }
    if (!(best > 1e-9) || !std::isfinite(best))
        return false;
    const ScreenVertex &s0 = screen[0], &s1 = screen[bi], &s2 = screen[bj];
    const double det = (s1.x - s0.x) * (s2.y - s0.y) - (s2.x - s0.x) * (s1.y - s0.y);
    // Solves for the plane a + bx * x + by * y that takes the three given values at the three
    // corners. det is not zero, since its size is best, tested above.
    auto planeOf = [&](double a0, double a1, double a2) {
        ScreenPlane p;
        p.bx = ((a1 - a0) * (s2.y - s0.y) - (a2 - a0) * (s1.y - s0.y)) / det;
        p.by = ((s1.x - s0.x) * (a2 - a0) - (s2.x - s0.x) * (a1 - a0)) / det;
        p.a = a0 - p.bx * s0.x - p.by * s0.y;
        return p;
    };
    g.zPlane = planeOf(s0.z, s1.z, s2.z);
    g.wPlane = planeOf(s0.invW, s1.invW, s2.invW);
    for (int a = 0; a < 3; ++a)
        g.uPlane[a] = planeOf(s0.uw[a], s1.uw[a], s2.uw[a]);

    g.rowMin = static_cast<int>(std::max(0.0, top));
    g.rowMax = static_cast<int>(std::min<double>(target.height, top + vh));
    double yLo = screen[0].y, yHi = screen[0].y;
    for (const ScreenVertex& s : screen) {
        yLo = std::min(yLo, s.y);
        yHi = std::max(yHi, s.y);
    }
    // A row counts when its centre, row + 0.5, is inside, and rowMax is one past the last: 10.2 to
    // 20.2 gives rows 10 to 19.
    g.rowMin = std::max(g.rowMin, static_cast<int>(std::ceil(yLo - 0.5)));
    g.rowMax = std::min(g.rowMax, static_cast<int>(std::ceil(yHi - 0.5)));
    return true;
}

// The samples of the slice's layer at g.level that the seen part touches.
CutOut cutOutAt(const std::vector<Vertex>& seen, const SoGLRenderAction::SliceDraw& draw,
                const SliceGeometry& g) {
    // seen must not be empty, or the limits below would stay infinite; sliceGeometry checks that.
    // axis1 and axis2 are the other two axes in rising order: axis 1 gives 0 and 2.
    CutOut cut;
    const int axis = draw.axis;
    cut.axis = axis;
    cut.axis1 = axis == 0 ? 1 : 0;
    cut.axis2 = axis == 2 ? 1 : 2;
    locate(toLevel(static_cast<double>(draw.sliceNumber), g.level),
           levelExtent(g.dim[axis], g.level) - 1, g.linear, cut.layer0, cut.layer1,
           cut.layerWeight);
    const int axes[2] = {cut.axis1, cut.axis2};
    for (int k = 0; k < 2; ++k) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const Vertex& v : seen) {
            lo = std::min(lo, toLevel(v.u[axes[k]], g.level));
            hi = std::max(hi, toLevel(v.u[axes[k]], g.level));
        }
        cut.top[k] = levelExtent(g.dim[axes[k]], g.level) - 1;
        // The same rounding as locate, so that no sample is cut out that none uses.
        int first = g.linear ? static_cast<int>(std::floor(lo + 1e-4))
                             : static_cast<int>(std::floor(lo + 0.5));
        int last = g.linear ? static_cast<int>(std::ceil(hi - 1e-4))
                            : static_cast<int>(std::floor(hi + 0.5));
        // Clamped to the level's extent, with last no less than first, so count is at least 1.
        // With linear interpolation, 3.2 to 7.6 takes samples 3 to 8, a count of 6.
        first = std::min(std::max(first, 0), cut.top[k]);
        last = std::min(std::max(last, first), cut.top[k]);
        cut.origin[k] = first;
        cut.count[k] = last - first + 1;
    }
    return cut;
}

} // namespace

// The coarsest level whose voxels cover at most one pixel, or 0 if there is none. 2 << level is
// the next level's step: 0.25 pixels per voxel gives 0.5, 1.0, then 2.0, so level 2.
int chooseLevel(double pixelsPerVoxel, int maxLevel) {
    int level = 0;
    // A little slack so that a voxel of exactly one pixel does not miss its level.
    while (level < maxLevel && pixelsPerVoxel * static_cast<double>(2 << level) <= 1.0 + 1e-6)
        ++level;
    return level;
}

bool sliceGeometry(const SoGLRenderAction::SliceDraw& draw, const FrameTarget& target,
                   SliceGeometry& g) {
    g.volume = draw.volumeData;
    if (g.volume == nullptr || target.width <= 0 || target.height <= 0)
        return false;
    void* data = nullptr;
    if (!g.volume->getVolumeData(g.dim, data, g.type))
        return false;
    g.tileSize = g.volume->getTileDimension();
    const int maxLevel = g.volume->getMaxLevel();
    if (g.tileSize[0] <= 0 || g.tileSize[1] <= 0 || g.tileSize[2] <= 0 || maxLevel < 0)
        return false;
    VoxelBox box;
    Vec3d normal;
    double distance = 0.0;
    if (!voxelBox(draw.volumeSize, g.dim, box) || !slicePlane(draw, g.dim, box, normal, distance))
        return false;
    double mm[4][4];
    clipMatrix(draw, mm);
    std::vector<Vertex> poly;
    if (!projectedPolygon(draw, box, normal, distance, mm, poly))
        return false;
    const double vw = target.viewportWidth, vh = target.viewportHeight;
    g.level = chooseLevel(pixelsPerVoxel(poly, normal, box.voxel, mm, vw, vh), maxLevel);
    // The seen part serves the choice of samples; the screen planes come from the whole polygon,
    // whose corners the output keeps.
    const std::vector<Vertex> seen = seenPart(poly, vw, vh);
    if (seen.size() < 3 || !screenPlanes(poly, target, g))
        return false;
    g.ortho = draw.kind == SoGLRenderAction::SliceDraw::ORTHO;
    g.linear = draw.interpolation != 0;
    if (g.ortho) {
        g.cut = cutOutAt(seen, draw, g);
        // Coarsens until the cut-out is small enough. At maxLevel it is accepted even if it is
        // larger.
        while (g.cut.samples() > MAX_CUT_OUT_SAMPLES && g.level < maxLevel) {
            ++g.level;
            g.cut = cutOutAt(seen, draw, g);
        }
    }
    return true;
}

} // namespace standin
