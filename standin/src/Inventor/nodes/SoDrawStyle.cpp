/*
 * Puts the chosen drawing style into the traversal state. SoShape::shouldGLRender later reads it
 * there and skips shapes whose style is INVISIBLE. The style stays in force for nodes visited
 * afterwards until another node sets it or an enclosing separator pops the state.
 */
#include <Inventor/actions/SoAction.h>
#include <Inventor/elements/SoDrawStyleElement.h>
#include <Inventor/nodes/SoDrawStyle.h>

#include "../StandinSupport.h"

#include <mutex>

SoType SoDrawStyle::s_classTypeId;
const SoFieldData* SoDrawStyle::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

void SoDrawStyle::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoNode::getClassTypeId(), "DrawStyle",
                                                  &standin::createNode<SoDrawStyle>);
}

SoType SoDrawStyle::getClassTypeId() {
    return s_classTypeId;
}

SoType SoDrawStyle::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoDrawStyle::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoDrawStyle::getFieldData() const {
    return s_fieldData;
}

SoDrawStyle::SoDrawStyle() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoNode::getFieldDataPtr(),
                         {{"style", &style}});
    // Ties the names used in scene files to the numbers of the enumeration.
    style.addEnum(FILLED, "FILLED");
    style.addEnum(LINES, "LINES");
    style.addEnum(POINTS, "POINTS");
    style.addEnum(INVISIBLE, "INVISIBLE");
}

SoDrawStyle::~SoDrawStyle() {}

void SoDrawStyle::doAction(SoAction* action) {
    // The field stores any integer (a scene file may say "style 4"); only the four styles
    // are values of the element's enumeration, so another number draws as the default.
    const int value = style.getValue();
    // The test relies on FILLED being the lowest and INVISIBLE the highest of a gapless range, and
    // the cast relies on the element's enumeration using the same numbers. A new style has to keep
    // both true.
    const bool known = value >= FILLED && value <= INVISIBLE;
    SoDrawStyleElement::set(action->getState(), this,
                            known ? static_cast<SoDrawStyleElement::Style>(value)
                                  : SoDrawStyleElement::FILLED);
}
