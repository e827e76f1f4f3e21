#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <Inventor/SoType.h>
#include <Inventor/fields/SoSFEnum.h>
#include <Inventor/nodes/SoSeparator.h>

class OivOrthoSlice;
class SbThreadRWMutex;
class SoAction;
class SoCallback;
class SoFieldData;
class SoState;
class SoSwitch;
class SoTranslation;

// A box-shaped probe of the current volume: the six faces of the current region of interest
// (or of the whole volume) drawn as ortho slices. Only the faces turned towards the viewer
// are shown, or in inside mode only those turned away, so that the viewer looks into the box.
//
// Children, built by the constructor and expected to stay where it put them: a callback node
// that places the faces at every render traversal, then one transform separator per face
// holding the face's translation and a switch with the face's slice. Written to scene files
// as a plain "Separator" with those children.
class OIVVN_API OivVolumeProbe : public SoSeparator {
public:
    enum Interpolation : int { NEAREST = 0, LINEAR = 1 };

    // viewShading: view-angle shading of the six face slices.
    explicit OivVolumeProbe(bool viewShading = false);

    // Registers the class under "Separator"; call once, after OivOrthoSlice::initClass.
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    bool getInside() const { return inside_; }
    // Takes effect at the next render traversal; nothing is notified.
    void setInside(bool inside) { inside_ = inside; }
    // NEAREST sets the six slices to nearest interpolation, any other value to linear. A
    // value equal to the last one given changes nothing.
    void setInterpolation(Interpolation interpolation);

    // The class-wide registration data; fieldData is made by the first constructor.
    static SoType classTypeId;
    static const SoFieldData* fieldData;
    static const SoFieldData** parentFieldData;
    static SbThreadRWMutex* classMutex;
    static int firstInstance;
    static int MT_Id;

protected:
    // Faces in the order X-min, X-max, Y-min, Y-max, Z-min, Z-max.
    enum { FACE_COUNT = 6 };
    struct ProbeFace {
        SoTranslation* translation;
        SoSwitch* switcher;
        OivOrthoSlice* slice;
    };

    ~OivVolumeProbe() override;

    static const SoFieldData** getFieldDataPtr();
    const SoFieldData* getFieldData() const override;
    const char* getFileFormatName() const override;

    // The callback node's function; userData is the probe.
    static void CallbackCB(void* userData, SoAction* action);
    // Render actions (and those derived from them) place the faces; others change nothing.
    virtual void action_vcb(SoAction* action);
    // Fits the faces to the current volume and region and picks the visible ones.
    virtual void setSlices(SoState* state);

    // Null, with every face null too, for a probe whose child graph could not be made.
    SoCallback* callback_;
    ProbeFace faces_[FACE_COUNT];
    SoSFEnum interpolation_;
    bool inside_;
    bool offsets_set_;

private:
    static void* createInstance(SoType* type);
    // Makes and links the child graph; false, with no children, if a node can't be made.
    bool buildGraph(bool viewShading);
};
