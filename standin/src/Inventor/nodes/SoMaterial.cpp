/*
 * Passes the diffuse and emissive colours of the node to the traversal state. Shapes visited later
 * pick them up from there, as the slice nodes do in fillSliceDraw. The colours remain until
 * another material replaces them or an enclosing separator restores the state.
 */
#include <Inventor/actions/SoAction.h>
#include <Inventor/elements/SoLazyElement.h>
#include <Inventor/nodes/SoMaterial.h>

#include "../StandinSupport.h"

#include <mutex>

SoType SoMaterial::s_classTypeId;
const SoFieldData* SoMaterial::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

void SoMaterial::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoNode::getClassTypeId(), "Material",
                                                  &standin::createNode<SoMaterial>);
}

SoType SoMaterial::getClassTypeId() {
    return s_classTypeId;
}

SoType SoMaterial::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoMaterial::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoMaterial::getFieldData() const {
    return s_fieldData;
}

SoMaterial::SoMaterial() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoNode::getFieldDataPtr(),
                         {{"diffuseColor", &diffuseColor}, {"emissiveColor", &emissiveColor}});
    // A light grey makes an untouched material visible. The flag set next keeps it counted as a
    // default value.
    diffuseColor.setValue(SbColor(0.8f, 0.8f, 0.8f));
    diffuseColor.setDefault(true);
}

SoMaterial::~SoMaterial() {}

void SoMaterial::doAction(SoAction* action) {
    SoState* state = action->getState();
    const SbColor diffuse = diffuseColor.getValue();
    const SbColor emissive = emissiveColor.getValue();
    // The element takes an array of colours, and this node supplies an array of one. The pointers
    // refer to locals, which live until doAction returns.
    SoLazyElement::setDiffuse(state, this, 1, &diffuse);
    SoLazyElement::setEmissive(state, &emissive);
}
