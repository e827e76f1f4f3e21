#pragma once

#include <Inventor/SoType.h>

#include <string>
#include <vector>

class SoFieldContainer;
class SoInput;

// A field: a value owned by a container (or by nobody), readable in text, and connectable
// to a master field of the same type. A connected field pulls the master's value on read
// whenever the master has changed since the last read; a value set on the connected field
// itself stays until the master changes again. Field types are registered by SoDB::init;
// connections need them.
class INVENTOR_API SoField {
public:
    static void initClass();
    static SoType getClassTypeId();
    virtual SoType getTypeId() const = 0;
    bool isOfType(SoType type) const;
    virtual ~SoField();

    SoFieldContainer* getContainer() const { return m_container; }
    void setContainer(SoFieldContainer* container) { m_container = container; }

    // Fails for a null master, a master of another type, a field of a type that is not
    // registered, and for a connection that would close a loop.
    bool connectFrom(SoField* master);
    void disconnect();
    bool isConnected() const { return m_master != nullptr; }
    bool getConnectedField(SoField*& master) const;
    // Brings a connected field up to date; every value read does this first.
    void evaluate() const;
    // Takes the value of a field of the same type; false (and nothing copied) otherwise.
    bool copyFrom(const SoField& other);

    // Text form of the value, as scene files hold it. set answers false unless the text is
    // exactly one value; a value read before trailing text stays set.
    bool set(const char* valueString);
    void get(std::string& valueString) const;
    virtual bool readValue(SoInput* in) = 0;
    virtual void writeValue(std::string& out) const = 0;

    // False once a value has been set or read.
    bool isDefault() const { return m_default; }
    void setDefault(bool isDefault) { m_default = isDefault; }
    // Counts every change of the value, pulls included.
    uint32_t getValueVersion() const { return m_version; }

    SoField(const SoField&) = delete;
    SoField& operator=(const SoField&) = delete;

protected:
    SoField();
    // Marks the value as set and notifies the container.
    void valueChanged();
    // Copies the master's present value into this field (same type guaranteed).
    virtual void pullValue(const SoField& master) const = 0;

private:
    static SoType s_classTypeId;
    SoFieldContainer* m_container = nullptr;
    SoField* m_master = nullptr;
    std::vector<SoField*> m_slaves;
    mutable uint32_t m_version = 0;
    mutable uint32_t m_masterVersionSeen = 0;
    mutable bool m_needPull = false;
    bool m_default = true;
};

// The value store shared by the single-value fields.
template <class T> class SoSFieldValue : public SoField {
public:
    const T& getValue() const {
        evaluate();
        return m_value;
    }
    void setValue(const T& value) {
        m_value = value;
        valueChanged();
    }
    bool operator==(const SoSFieldValue& f) const { return getValue() == f.getValue(); }
    bool operator!=(const SoSFieldValue& f) const { return !(*this == f); }

protected:
    SoSFieldValue() : m_value() {}
    explicit SoSFieldValue(const T& value) : m_value(value) {}
    void pullValue(const SoField& master) const override {
        m_value = static_cast<const SoSFieldValue&>(master).m_value;
    }
    mutable T m_value;
};

// What every single-value field class declares: its type, a default and a value
// constructor, assignment from a value and the text form. Leaves the access private.
#define STANDIN_SFIELD_HEADER(Class, Value)                                                        \
public:                                                                                            \
    static void initClass();                                                                       \
    static SoType getClassTypeId();                                                                \
    SoType getTypeId() const override;                                                             \
                                                                                                   \
    Class();                                                                                       \
    explicit Class(const Value& value);                                                            \
    using SoSFieldValue<Value>::setValue;                                                          \
    Class& operator=(const Value& value) {                                                         \
        setValue(value);                                                                           \
        return *this;                                                                              \
    }                                                                                              \
                                                                                                   \
    bool readValue(SoInput* in) override;                                                          \
    void writeValue(std::string& out) const override;                                              \
                                                                                                   \
private:                                                                                           \
    static SoType s_classTypeId
