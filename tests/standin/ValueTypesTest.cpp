/*
 * Checks the vector, matrix, rotation, plane, box, list, name and viewport types with small inputs
 * whose answers can be worked out by hand. The matrix and rotation cases settle one convention,
 * row vectors with the left factor applied first, and the camera cases then check view volumes
 * built from position and orientation. Exact comparison is used where the results are
 * representable in binary, closeTo or a tolerance where trigonometry or inversion rounds. The view
 * volume cases run on the Toolkit fixture because they create nodes; the others are plain tests
 * that share no state.
 */
#include "StandinTestSupport.h"

#include <Inventor/SbName.h>
#include <Inventor/SbPList.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>

#include <cmath>

namespace {

using standintest::closeTo;
using standintest::Toolkit;

const float kPi = 3.14159265358979f;

TEST(SbVec3fTest, DotCrossLengthNormalize) {
    const SbVec3f a(1.0f, 2.0f, 3.0f), b(-2.0f, 0.5f, 4.0f);
    EXPECT_FLOAT_EQ(a.dot(b), -2.0f + 1.0f + 12.0f);
    // x cross y must give +z, which fixes the sign. The two perpendicularity checks below would
    // also pass with the result negated.
    EXPECT_TRUE(closeTo(SbVec3f(1, 0, 0).cross(SbVec3f(0, 1, 0)), SbVec3f(0, 0, 1)));
    const SbVec3f c = a.cross(b);
    EXPECT_NEAR(c.dot(a), 0.0f, 1e-5f);
    EXPECT_NEAR(c.dot(b), 0.0f, 1e-5f);

    SbVec3f v(3.0f, 0.0f, 4.0f);
    EXPECT_FLOAT_EQ(v.length(), 5.0f);
    // normalize returns the length from before scaling, 5 for (3, 0, 4), and changes v in place,
    // which is why length() gives 1 afterwards.
    EXPECT_FLOAT_EQ(v.normalize(), 5.0f);
    EXPECT_TRUE(closeTo(v, SbVec3f(0.6f, 0.0f, 0.8f)));
    EXPECT_FLOAT_EQ(v.length(), 1.0f);

    // A zero vector has no direction, so normalize must return 0 and leave the components alone;
    // dividing by the length would fill them with NaN.
    SbVec3f zero;
    EXPECT_EQ(zero.normalize(), 0.0f);
    EXPECT_EQ(zero, SbVec3f(0, 0, 0));
}

TEST(SbVec3fTest, Arithmetic) {
    const SbVec3f a(1.0f, 2.0f, 3.0f), b(0.5f, -1.0f, 2.0f);
    EXPECT_EQ(a + b, SbVec3f(1.5f, 1.0f, 5.0f));
    EXPECT_EQ(a - b, SbVec3f(0.5f, 3.0f, 1.0f));
    EXPECT_EQ(a * 2.0f, SbVec3f(2.0f, 4.0f, 6.0f));
    EXPECT_EQ(2.0f * a, a * 2.0f);
    EXPECT_EQ(a / 2.0f, SbVec3f(0.5f, 1.0f, 1.5f));
    EXPECT_EQ(-a, SbVec3f(-1.0f, -2.0f, -3.0f));
    EXPECT_EQ(a[1], 2.0f);
    SbVec3f c(a);
    c[2] = 7.0f;
    EXPECT_NE(c, a);
    const SbColor red(1.0f, 0.0f, 0.0f);
    // A linear blend, start + (end - start) * t with t = 0.5. It also needs the result of colour
    // arithmetic to convert back to SbColor.
    const SbColor mixed = SbColor(0, 0, 0) + (red - SbColor(0, 0, 0)) * 0.5f;
    EXPECT_EQ(mixed, SbColor(0.5f, 0.0f, 0.0f));
}

TEST(SbVec3sTest, ArithmeticIncludingSubtraction) {
    const SbVec3s dim(100, 50, 20);
    EXPECT_EQ(dim - SbVec3s(1, 1, 1), SbVec3s(99, 49, 19));
    EXPECT_EQ(dim + SbVec3s(1, 2, 3), SbVec3s(101, 52, 23));
    EXPECT_EQ(dim * 2, SbVec3s(200, 100, 40));
    EXPECT_EQ(-dim, SbVec3s(-100, -50, -20));
    EXPECT_EQ(dim.dot(SbVec3s(1, 1, 1)), 170);
    // 16-bit components wrap like the classic toolkit's.
    EXPECT_EQ((SbVec3s(32767, 0, 0) + SbVec3s(1, 0, 0))[0], -32768);
}

TEST(SbMatrixTest, TranslationSitsInTheFourthRow) {
    SbMatrix t;
    t.setTranslate(SbVec3f(1.0f, 2.0f, 3.0f));
    // A translation in row 3 means that points are row vectors multiplied from the left, p * M.
    EXPECT_EQ(t[3][0], 1.0f);
    EXPECT_EQ(t[3][1], 2.0f);
    EXPECT_EQ(t[3][2], 3.0f);
    SbVec3f p, d;
    t.multVecMatrix(SbVec3f(1.0f, 1.0f, 1.0f), p);
    // A direction has no position, so the matrix that moves the point to (2, 3, 4) leaves the
    // direction at (1, 1, 1).
    t.multDirMatrix(SbVec3f(1.0f, 1.0f, 1.0f), d);
    EXPECT_EQ(p, SbVec3f(2.0f, 3.0f, 4.0f));
    EXPECT_EQ(d, SbVec3f(1.0f, 1.0f, 1.0f));
}

TEST(SbMatrixTest, ProductAppliesLeftFactorFirst) {
    SbMatrix s, t;
    s.setScale(2.0f);
    t.setTranslate(SbVec3f(1.0f, 0.0f, 0.0f));
    SbVec3f scaledThenMoved, movedThenScaled;
    (s * t).multVecMatrix(SbVec3f(1.0f, 0.0f, 0.0f), scaledThenMoved);
    (t * s).multVecMatrix(SbVec3f(1.0f, 0.0f, 0.0f), movedThenScaled);
    // Starting from x = 1, s * t scales to 2 and then moves to 3, while t * s moves to 2 and then
    // scales to 4. The different results reveal the order.
    EXPECT_EQ(scaledThenMoved, SbVec3f(3.0f, 0.0f, 0.0f));
    EXPECT_EQ(movedThenScaled, SbVec3f(4.0f, 0.0f, 0.0f));
    SbMatrix m(s);
    // multLeft puts its argument in front, so the translation now acts before the scale that m
    // already held.
    m.multLeft(t);
    EXPECT_EQ(m, t * s);
}

TEST(SbMatrixTest, InverseUndoesPointsAndDirections) {
    SbMatrix m;
    // The non-uniform scale matters: an inverse that only transposed the upper 3x3 part would pass
    // for a pure rotation but not here.
    m.setTransform(SbVec3f(5.0f, -2.0f, 1.0f), SbRotation(SbVec3f(1.0f, 1.0f, 0.0f), 0.7f),
                   SbVec3f(2.0f, 0.5f, 3.0f));
    const SbMatrix inv = m.inverse();
    EXPECT_TRUE((m * inv).equals(SbMatrix::identity(), 1e-5f));
    EXPECT_TRUE((inv * m).equals(SbMatrix::identity(), 1e-5f));

    const SbVec3f p(0.3f, -4.0f, 2.5f);
    SbVec3f q, back;
    m.multVecMatrix(p, q);
    inv.multVecMatrix(q, back);
    EXPECT_TRUE(closeTo(back, p, 1e-4f));

    // Directions ignore the translation both ways.
    m.multDirMatrix(p, q);
    inv.multDirMatrix(q, back);
    EXPECT_TRUE(closeTo(back, p, 1e-4f));

    SbMatrix singular;
    // A zero scale along y makes the determinant 0, so no inverse exists and identity is the
    // expected answer.
    singular.setScale(SbVec3f(1.0f, 0.0f, 1.0f));
    EXPECT_EQ(singular.inverse(), SbMatrix::identity());
    // The determinants of a matrix and its inverse multiply to 1. Here det(m) is the product of
    // the scales, 2 * 0.5 * 3 = 3.
    EXPECT_NEAR(m.det4() * inv.det4(), 1.0f, 1e-4f);
}

TEST(SbMatrixTest, ProjectiveDivide) {
    SbMatrix m;
    // Everything else stays as in the identity, so w comes out as 2 and multVecMatrix has to
    // divide by it: (2, 4, 6) / 2 = (1, 2, 3).
    m[3][3] = 2.0f;
    SbVec3f p;
    m.multVecMatrix(SbVec3f(2.0f, 4.0f, 6.0f), p);
    EXPECT_EQ(p, SbVec3f(1.0f, 2.0f, 3.0f));
}

TEST(SbRotationTest, AxisAngleAndMatrixAgree) {
    const SbRotation quarterZ(SbVec3f(0.0f, 0.0f, 1.0f), kPi / 2);
    SbVec3f v;
    quarterZ.multVec(SbVec3f(1.0f, 0.0f, 0.0f), v);
    EXPECT_TRUE(closeTo(v, SbVec3f(0.0f, 1.0f, 0.0f)));
    SbMatrix m;
    m.setRotate(quarterZ);
    // The same quarter turn takes y to -x. A transposed matrix would give +x, so this ties the
    // matrix form to the sense of multVec.
    m.multDirMatrix(SbVec3f(0.0f, 1.0f, 0.0f), v);
    EXPECT_TRUE(closeTo(v, SbVec3f(-1.0f, 0.0f, 0.0f)));

    SbVec3f axis;
    float angle = 0.0f;
    // The axis is given with length 2; it must come back as a unit vector and the length must not
    // affect the angle.
    SbRotation(SbVec3f(0.0f, 2.0f, 0.0f), 1.25f).getValue(axis, angle);
    EXPECT_TRUE(closeTo(axis, SbVec3f(0.0f, 1.0f, 0.0f)));
    EXPECT_NEAR(angle, 1.25f, 1e-5f);

    const SbRotation r(SbVec3f(1.0f, -2.0f, 0.5f), 2.1f);
    SbMatrix rm;
    r.getValue(rm);
    EXPECT_TRUE(SbRotation(rm).equals(r, 1e-5f));
    EXPECT_TRUE((r * r.inverse()).equals(SbRotation::identity(), 1e-5f));
}

TEST(SbRotationTest, ProductAppliesLeftFactorFirst) {
    const SbRotation a(SbVec3f(0.0f, 0.0f, 1.0f), kPi / 2);
    const SbRotation b(SbVec3f(1.0f, 0.0f, 0.0f), kPi / 2);
    SbMatrix ma, mb, mab;
    a.getValue(ma);
    b.getValue(mb);
    (a * b).getValue(mab);
    EXPECT_TRUE(mab.equals(ma * mb, 1e-5f));
    SbVec3f v;
    (a * b).multVec(SbVec3f(1.0f, 0.0f, 0.0f), v); // x -> y (by a) -> z (by b)
    EXPECT_TRUE(closeTo(v, SbVec3f(0.0f, 0.0f, 1.0f)));
}

TEST(SbRotationTest, FromTwoVectors) {
    struct Case {
        SbVec3f from, to;
    };
    // Besides ordinary pairs there is one with equal directions and three with opposite ones. In
    // both kinds the cross product is zero, so it cannot supply the rotation axis, and for
    // opposite directions another perpendicular axis has to be found.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {1, 1, 0}}, {{1, 2, 3}, {1, 2, 3}},
        {{0, 0, -1}, {0, 0, 1}}, {{1, 0, 0}, {-3, 0, 0}}, {{0, 5, 0}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SbVec3f from(c.from), to(c.to), turned;
        from.normalize();
        to.normalize();
        // The rotation is built from the raw vectors but checked against normalized copies, so
        // lengths such as 3 or 5 must have no influence.
        SbRotation(c.from, c.to).multVec(from, turned);
        EXPECT_TRUE(closeTo(turned, to, 1e-5f));
    }
}

TEST(SbPlaneTest, NormalDistanceAndHalfSpace) {
    const SbPlane p(SbVec3f(0.0f, 0.0f, 2.0f), 3.0f);
    EXPECT_EQ(p.getNormal(), SbVec3f(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(p.getDistanceFromOrigin(), 3.0f);

    // The distance is normal dot point, -1 * 10 = -10. It is negative because the normal points
    // from the plane back towards the origin.
    const SbPlane q(SbVec3f(-1.0f, 0.0f, 0.0f), SbVec3f(10.0f, 4.0f, 5.0f));
    EXPECT_FLOAT_EQ(q.getDistanceFromOrigin(), -10.0f);
    // The sign of normal dot point minus distance decides: x = 9 gives -9 + 10 = 1, inside; x = 11
    // gives -1, outside; 0 counts as inside.
    EXPECT_TRUE(q.isInHalfSpace(SbVec3f(9.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(q.isInHalfSpace(SbVec3f(11.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(q.isInHalfSpace(SbVec3f(10.0f, 100.0f, -3.0f))); // on the plane
    EXPECT_FLOAT_EQ(q.getDistance(SbVec3f(7.0f, 0.0f, 0.0f)), 3.0f);

    // The order of the points picks the side of the normal: (p1 - p0) cross (p2 - p0) is x cross y
    // = +z. Swapping the last two would flip it.
    const SbPlane three(SbVec3f(0, 0, 1), SbVec3f(1, 0, 1), SbVec3f(0, 1, 1));
    EXPECT_TRUE(closeTo(three.getNormal(), SbVec3f(0, 0, 1)));
    EXPECT_FLOAT_EQ(three.getDistanceFromOrigin(), 1.0f);

    SbPlane moved(SbVec3f(0, 0, 1), 1.0f);
    SbMatrix t;
    t.setTranslate(SbVec3f(0, 0, 2));
    moved.transform(t);
    EXPECT_TRUE(closeTo(moved.getNormal(), SbVec3f(0, 0, 1)));
    EXPECT_NEAR(moved.getDistanceFromOrigin(), 3.0f, 1e-5f);
}

class ViewVolumeTest : public Toolkit {};

TEST_F(ViewVolumeTest, CamerasGiveProjectionPointAndDirection) {
    SoPerspectiveCamera* persp = new SoPerspectiveCamera;
    SoOrthographicCamera* ortho = new SoOrthographicCamera;
    persp->ref();
    ortho->ref();
    for (SoCamera* cam : {static_cast<SoCamera*>(persp), static_cast<SoCamera*>(ortho)}) {
        SCOPED_TRACE(cam->getFileFormatName());
        const SbViewVolume def = cam->getViewVolume();
        EXPECT_TRUE(closeTo(def.getProjectionPoint(), SbVec3f(0, 0, 1)));
        EXPECT_TRUE(closeTo(def.getProjectionDirection(), SbVec3f(0, 0, -1)));

        cam->position.setValue(50.0f, 25.0f, 1000.0f);
        cam->pointAt(SbVec3f(50.0f, 25.0f, 0.0f));
        SbViewVolume vv = cam->getViewVolume();
        EXPECT_TRUE(closeTo(vv.getProjectionPoint(), SbVec3f(50, 25, 1000)));
        EXPECT_TRUE(closeTo(vv.getProjectionDirection(), SbVec3f(0, 0, -1)));

        cam->position.setValue(0.0f, 0.0f, 0.0f);
        cam->pointAt(SbVec3f(3.0f, 0.0f, 4.0f));
        // vv is a copy taken before the camera turned, so it has to be fetched again. The offset
        // (3, 0, 4) has length 5, hence (0.6, 0, 0.8).
        vv = cam->getViewVolume();
        EXPECT_TRUE(closeTo(vv.getProjectionDirection(), SbVec3f(0.6f, 0.0f, 0.8f)));
        // Up stays up while looking sideways.
        SbVec3f up;
        cam->orientation.getValue().multVec(SbVec3f(0, 1, 0), up);
        EXPECT_TRUE(closeTo(up, SbVec3f(0, 1, 0)));

        // Straight down: up cannot be y, but the direction is still right.
        cam->pointAt(SbVec3f(0.0f, -5.0f, 0.0f));
        EXPECT_TRUE(closeTo(cam->getViewVolume().getProjectionDirection(), SbVec3f(0, -1, 0)));
    }
    EXPECT_EQ(persp->getViewVolume().getProjectionType(), SbViewVolume::PERSPECTIVE);
    EXPECT_EQ(ortho->getViewVolume().getProjectionType(), SbViewVolume::ORTHOGRAPHIC);
    persp->unref();
    ortho->unref();
}

TEST_F(ViewVolumeTest, ProjectionToScreen) {
    SoPerspectiveCamera* cam = new SoPerspectiveCamera;
    cam->ref();
    cam->position.setValue(0.0f, 0.0f, 10.0f);
    // The camera looks along -z from z = 10, so near 1 puts the near plane at z = 9 and far 20
    // puts the far plane at z = -10.
    cam->nearDistance.setValue(1.0f);
    cam->farDistance.setValue(20.0f);
    const SbViewVolume vv = cam->getViewVolume();
    SbVec3f s;
    // Screen coordinates run from 0 to 1, so a point on the line of sight lands at 0.5 in x and y.
    vv.projectToScreen(SbVec3f(0, 0, 0), s);
    EXPECT_NEAR(s[0], 0.5f, 1e-5f);
    EXPECT_NEAR(s[1], 0.5f, 1e-5f);
    vv.projectToScreen(SbVec3f(0, 0, 9), s); // on the near plane
    EXPECT_NEAR(s[2], 0.0f, 1e-4f);
    vv.projectToScreen(SbVec3f(0, 0, -10), s); // on the far plane
    EXPECT_NEAR(s[2], 1.0f, 1e-4f);
    // The top of the frustum at the near plane (height angle pi/4).
    const float top = std::tan(kPi / 8);
    // The near plane is 1 away, so half the height there is tan(pi/8), about 0.414, and that edge
    // must map to y = 1.
    vv.projectToScreen(SbVec3f(0, top, 9), s);
    EXPECT_NEAR(s[1], 1.0f, 1e-4f);

    SbMatrix affine, proj;
    vv.getMatrices(affine, proj);
    SbVec3f eye;
    affine.multVecMatrix(SbVec3f(0, 0, 10), eye);
    EXPECT_TRUE(closeTo(eye, SbVec3f(0, 0, 0)));
    EXPECT_TRUE(closeTo(vv.getSightPoint(4.0f), SbVec3f(0, 0, 6)));
    cam->unref();
}

TEST(SbBoxTest, EmptyExtendTransform) {
    SbBox3f box;
    EXPECT_TRUE(box.isEmpty());
    box.extendBy(SbVec3f(1, 2, 3));
    EXPECT_FALSE(box.isEmpty());
    box.extendBy(SbVec3f(-1, 0, 5));
    EXPECT_EQ(box.getMin(), SbVec3f(-1, 0, 3));
    EXPECT_EQ(box.getMax(), SbVec3f(1, 2, 5));
    EXPECT_EQ(box.getCenter(), SbVec3f(0, 1, 4));
    float sx, sy, sz;
    box.getSize(sx, sy, sz);
    EXPECT_EQ(SbVec3f(sx, sy, sz), SbVec3f(2, 2, 2));
    EXPECT_TRUE(box.intersect(SbVec3f(0, 1, 4)));
    EXPECT_FALSE(box.intersect(SbVec3f(0, 3, 4)));

    SbMatrix r;
    r.setRotate(SbRotation(SbVec3f(0, 0, 1), kPi / 2));
    // A quarter turn about z maps (x, y) to (-y, x), so x 0..2 and y 0..1 become x -1..0 and y
    // 0..2.
    SbBox3f turned(0, 0, 0, 2, 1, 1);
    turned.transform(r);
    EXPECT_TRUE(closeTo(turned.getMin(), SbVec3f(-1, 0, 0)));
    EXPECT_TRUE(closeTo(turned.getMax(), SbVec3f(0, 2, 1)));

    SbBox3f empty;
    empty.transform(r);
    EXPECT_TRUE(empty.isEmpty());

    SbBox3s voxels(10, 10, 5, 20, 30, 15);
    short x0, y0, z0, x1, y1, z1;
    voxels.getBounds(x0, y0, z0, x1, y1, z1);
    EXPECT_EQ(SbVec3s(x0, y0, z0), SbVec3s(10, 10, 5));
    EXPECT_EQ(SbVec3s(x1, y1, z1), SbVec3s(20, 30, 15));
    EXPECT_TRUE(SbBox3s().isEmpty());
    // The bounds are inclusive: the maximum corner belongs to the box and one step beyond does
    // not. For the same reason the box from (0, 0) to (0, 0) below is not empty.
    EXPECT_TRUE(voxels.intersect(SbVec3s(20, 30, 15)));
    EXPECT_FALSE(voxels.intersect(SbVec3s(21, 30, 15)));
    EXPECT_TRUE(SbBox2s().isEmpty());
    EXPECT_FALSE(SbBox2s(0, 0, 0, 0).isEmpty());
}

TEST(SbPListTest, AppendGetRemoveFind) {
    int a = 0, b = 0, c = 0;
    SbPList list;
    EXPECT_EQ(list.getLength(), 0);
    EXPECT_EQ(list.get(0), nullptr);
    list.append(&a);
    list.append(&b);
    list.append(&c);
    EXPECT_EQ(list.getLength(), 3);
    EXPECT_EQ(list.get(1), &b);
    EXPECT_EQ(list[2], &c);
    EXPECT_EQ(list.find(&c), 2);
    EXPECT_EQ(list.find(&list), -1);

    list.remove(1);
    EXPECT_EQ(list.getLength(), 2);
    EXPECT_EQ(list.get(1), &c);
    list.remove(5);
    list.remove(-1);
    EXPECT_EQ(list.getLength(), 2);

    list.insert(&b, 0);
    EXPECT_EQ(list.get(0), &b);
    // An index past the end appends. The list is now b, a, c, b, so the new entry sits at index 3.
    list.insert(&b, 99);
    EXPECT_EQ(list.get(3), &b);
    EXPECT_EQ(list.get(-1), nullptr);
    EXPECT_EQ(list.get(4), nullptr);

    SbPList copy(list);
    list[5] = &a; // grows, filling with null
    EXPECT_EQ(list.getLength(), 6);
    EXPECT_EQ(list.get(4), nullptr);
    EXPECT_EQ(copy.getLength(), 4);
    list.truncate(1);
    EXPECT_EQ(list.getLength(), 1);
}

TEST(SbNameTest, InternedComparison) {
    const SbName a("OrthoSlice");
    const std::string text = std::string("Ortho") + "Slice";
    const SbName b(text.c_str());
    EXPECT_EQ(a, b);
    // If getString returns plain char pointers, this compares addresses, so both names must share
    // one stored string although b was built from a separate buffer.
    EXPECT_EQ(a.getString(), b.getString());
    EXPECT_TRUE(a == "OrthoSlice");
    EXPECT_TRUE(a != "Ortho");
    EXPECT_NE(a, SbName("ObliqueSlice"));
    EXPECT_EQ(a.getLength(), 10);
    EXPECT_TRUE(!SbName());
    EXPECT_TRUE(!SbName(nullptr));
    EXPECT_EQ(SbName(), SbName(""));
    EXPECT_TRUE(SbName::isIdentStartChar('_'));
    EXPECT_FALSE(SbName::isIdentStartChar('9'));
    EXPECT_TRUE(SbName::isIdentChar('9'));
    EXPECT_FALSE(SbName::isIdentChar('+'));
}

TEST(SbViewportRegionTest, AspectRatio) {
    EXPECT_FLOAT_EQ(SbViewportRegion(200, 100).getViewportAspectRatio(), 2.0f);
    SbViewportRegion vp(640, 480);
    vp.setViewportPixels(0, 0, 100, 400);
    EXPECT_FLOAT_EQ(vp.getViewportAspectRatio(), 0.25f);
    EXPECT_EQ(vp.getWindowSize(), SbVec2s(640, 480));
    // A window of zero height has no ratio; 1 is expected in place of a division by zero.
    EXPECT_FLOAT_EQ(SbViewportRegion(0, 0).getViewportAspectRatio(), 1.0f);
}

} // namespace
