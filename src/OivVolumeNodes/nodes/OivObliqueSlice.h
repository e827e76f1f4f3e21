#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <Inventor/SoType.h>
#include <VolumeViz/nodes/SoObliqueSlice.h>

class SbThreadRWMutex;
class SoFieldData;
class SoGLRenderAction;

// A volume slice through any plane, with the same optional view-angle shading as
// OivOrthoSlice: the emissive colour moves towards the diffuse colour as the viewer looks
// more squarely at the plane. It adds no fields and is written as an "ObliqueSlice".
class OIVVN_API OivObliqueSlice : public SoObliqueSlice {
public:
    explicit OivObliqueSlice(bool viewShading = false);

    // Registers the class under "ObliqueSlice"; call once, after VolumeViz is initialised.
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
    ~OivObliqueSlice() override;

    static const SoFieldData** getFieldDataPtr();
    const SoFieldData* getFieldData() const override;
    const char* getFileFormatName() const override;
    void GLRender(SoGLRenderAction* action) override;

private:
    static void* createInstance(SoType* type);

    bool view_shading_;
};
