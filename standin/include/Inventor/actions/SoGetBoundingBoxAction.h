/*
 * Nodes hand extendBy their boxes in object space during a traversal, and the action gathers them
 * into one world-space box. The conversion depends on the traversal state of the moment, so
 * extendBy belongs inside apply and the result is read afterwards.
 */
#pragma once

#include <Inventor/SbBox3f.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoAction.h>

// Collects the world-space bounding box of a graph.
class INVENTOR_API SoGetBoundingBoxAction : public SoAction {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    explicit SoGetBoundingBoxAction(const SbViewportRegion& viewportRegion);
    ~SoGetBoundingBoxAction() override;

    void setViewportRegion(const SbViewportRegion& region) { m_viewport = region; }
    const SbViewportRegion& getViewportRegion() const { return m_viewport; }

    // Returns a reference to the member, so copy the box to keep it across another apply.
    const SbBox3f& getBoundingBox() const { return m_box; }
    SbVec3f getCenter() const { return m_box.getCenter(); }
    // Adds a box given in the current object space.
    void extendBy(const SbBox3f& objectBox);

protected:
    void beginTraversal(SoNode* node) override;
    void callNodeMethod(SoNode* node) override;

private:
    static SoType s_classTypeId;
    SbViewportRegion m_viewport;
    SbBox3f m_box;
};
