#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <Inventor/SoType.h>
#include <VolumeViz/nodes/SoOrthoSlice.h>

class SbThreadRWMutex;
class SoFieldData;
class SoGLRenderAction;

// An axis-aligned volume slice that can tint itself by the angle at which it is seen: with
// view-angle shading on, its emissive colour moves towards its diffuse colour as the viewer
// looks more squarely at it. With shading off it renders exactly as SoOrthoSlice. It adds
// no fields and is written to scene files as an "OrthoSlice".
class OIVVN_API OivOrthoSlice : public SoOrthoSlice {
public:
    explicit OivOrthoSlice(bool viewShading = false);

    // Registers the class under "OrthoSlice"; call once, after VolumeViz is initialised.
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    // The class-wide registration data; fieldData is made by the first constructor.
    static SoType classTypeId;
    static const SoFieldData* fieldData;
    static const SoFieldData** parentFieldData;
    static SbThreadRWMutex* classMutex;
    static int firstInstance;
    static int MT_Id;

protected:
    ~OivOrthoSlice() override;

    static const SoFieldData** getFieldDataPtr();
    const SoFieldData* getFieldData() const override;
    const char* getFileFormatName() const override;
    void GLRender(SoGLRenderAction* action) override;

private:
    static void* createInstance(SoType* type);

    bool view_shading_;
};
