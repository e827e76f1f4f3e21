#pragma once

#include <Inventor/SbBox3f.h>
#include <Inventor/SbBox3s.h>
#include <Inventor/SbColor.h>
#include <Inventor/SbMatrix.h>
#include <Inventor/SbPlane.h>
#include <Inventor/SbVec3s.h>
#include <Inventor/SbViewVolume.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoAction.h>

#include <vector>

class SoROI;
class SoVolumeData;

// The render action. Nothing is drawn here: each slice records a SliceDraw with
// everything a renderer needs to turn it into pixels later. apply starts a new list.
class INVENTOR_API SoGLRenderAction : public SoAction {
public:
    struct SliceDraw {
        enum Kind { ORTHO = 0, OBLIQUE = 1 };
        // The slice node; not referenced, valid while the scene is.
        const SoNode* node = nullptr;
        Kind kind = ORTHO;
        // Ortho slices: axis 0 X, 1 Y, 2 Z, and the voxel index along it. The slice
        // passes through the centres of that layer of voxels.
        int axis = 2;
        uint32_t sliceNumber = 0;
        // Oblique slices: their plane. Ortho slices: the plane of their voxel layer,
        // when volume data is current. Object coordinates either way.
        SbPlane plane;
        int interpolation = 1; // 0 nearest, 1 linear
        SbColor diffuse;
        SbColor emissive;
        SbMatrix modelMatrix;
        SbViewVolume viewVolume;
        // The current volume data (null if none), with its dimensions and box then.
        SoVolumeData* volumeData = nullptr;
        SbVec3s volumeDimension;
        SbBox3f volumeSize;
        // The current region of interest (null if none) and its box then.
        SoROI* roi = nullptr;
        SbBox3s roiBox;
    };

    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    explicit SoGLRenderAction(const SbViewportRegion& viewportRegion);
    ~SoGLRenderAction() override;

    void setViewportRegion(const SbViewportRegion& region) { m_viewport = region; }
    const SbViewportRegion& getViewportRegion() const { return m_viewport; }

    void addSliceDraw(const SliceDraw& draw) { m_draws.push_back(draw); }
    const std::vector<SliceDraw>& getSliceDraws() const { return m_draws; }
    void clearSliceDraws() { m_draws.clear(); }

protected:
    void beginTraversal(SoNode* node) override;
    void callNodeMethod(SoNode* node) override;

private:
    static SoType s_classTypeId;
    SbViewportRegion m_viewport;
    std::vector<SliceDraw> m_draws;
};
