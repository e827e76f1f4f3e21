#pragma once

// The type registration that every single-value field class repeats; private to the
// stand-in's sources.

#include <Inventor/SbName.h>
#include <Inventor/SoType.h>
#include <Inventor/fields/SoField.h>

// Defines Class's type static and its initClass, getClassTypeId and getTypeId; the type is
// registered under typeName, below SoField, on the first initClass.
#define STANDIN_SFIELD_TYPE_SOURCE(Class, typeName)                                                \
    SoType Class::s_classTypeId;                                                                   \
                                                                                                   \
    void Class::initClass() {                                                                      \
        if (s_classTypeId.isBad())                                                                 \
            s_classTypeId = SoType::createType(SoField::getClassTypeId(), SbName(typeName));       \
    }                                                                                              \
                                                                                                   \
    SoType Class::getClassTypeId() {                                                               \
        return s_classTypeId;                                                                      \
    }                                                                                              \
                                                                                                   \
    SoType Class::getTypeId() const {                                                              \
        return s_classTypeId;                                                                      \
    }
