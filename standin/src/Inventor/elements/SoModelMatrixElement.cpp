/*
 * Keeps the accumulated object-to-world matrix in the traversal state. The translate, rotate and
 * scale helpers each build a matrix and pass it to mult(); without a state, reads give the
 * identity and writes do nothing.
 */
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/misc/SoState.h>

namespace {
const SbMatrix& identityMatrix() {
    static const SbMatrix* m = new SbMatrix();
    return *m;
}
} // namespace

const SbMatrix& SoModelMatrixElement::get(SoState* state) {
    return state != nullptr ? state->getValues().modelMatrix : identityMatrix();
}

void SoModelMatrixElement::set(SoState* state, SoNode*, const SbMatrix& matrix) {
    if (state != nullptr)
        state->getValues().modelMatrix = matrix;
}

void SoModelMatrixElement::makeIdentity(SoState* state, SoNode* node) {
    set(state, node, SbMatrix());
}

void SoModelMatrixElement::mult(SoState* state, SoNode*, const SbMatrix& matrix) {
    // Multiplying from the left makes the newest transform act first on the object. After a
    // translation by 1 in x and then a scale by 2, x = 1 becomes 2 and then 3.
    if (state != nullptr)
        state->getValues().modelMatrix.multLeft(matrix);
}

void SoModelMatrixElement::translateBy(SoState* state, SoNode* node, const SbVec3f& translation) {
    SbMatrix m;
    m.setTranslate(translation);
    mult(state, node, m);
}

void SoModelMatrixElement::rotateBy(SoState* state, SoNode* node, const SbRotation& rotation) {
    SbMatrix m;
    m.setRotate(rotation);
    mult(state, node, m);
}

void SoModelMatrixElement::scaleBy(SoState* state, SoNode* node, const SbVec3f& scaleFactor) {
    SbMatrix m;
    m.setScale(scaleFactor);
    mult(state, node, m);
}
