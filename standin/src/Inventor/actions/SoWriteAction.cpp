/*
 * Writes a graph as ascii Inventor text. A counting pass first finds how often each node is used;
 * traversal then writes a node in full the first time, with a DEF name if it is named or shared,
 * and as a USE line once it has such a name. writeNodeBegin(), writeFields() and writeNodeEnd()
 * produce the parts of a full node and must be called in that order, since begin and end pair the
 * indentation.
 */
#include <Inventor/SoOutput.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/fields/SoField.h>
#include <Inventor/fields/SoFieldData.h>
#include <Inventor/nodes/SoGroup.h>

SoType SoWriteAction::s_classTypeId;

namespace {

// An empty or null string is no identifier, nor is one with a character that the file syntax does
// not allow in names.
bool isIdentifier(const char* s) {
    if (s == nullptr || !SbName::isIdentStartChar(s[0]))
        return false;
    for (const char* p = s; *p != '\0'; ++p)
        if (!SbName::isIdentChar(*p))
            return false;
    return true;
}

} // namespace

void SoWriteAction::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = SoType::createType(SoAction::getClassTypeId(), SbName("WriteAction"));
}

SoType SoWriteAction::getClassTypeId() {
    return s_classTypeId;
}

SoType SoWriteAction::getTypeId() const {
    return s_classTypeId;
}

SoWriteAction::SoWriteAction() : m_out(new SoOutput), m_ownsOutput(true) {}

// An output passed in stays the caller's to delete; null makes the action create and own one.
SoWriteAction::SoWriteAction(SoOutput* out)
    : m_out(out != nullptr ? out : new SoOutput), m_ownsOutput(out == nullptr) {}

SoWriteAction::~SoWriteAction() {
    if (m_ownsOutput)
        delete m_out;
}

void SoWriteAction::countReferences(SoNode* node, int depth) {
    if (node == nullptr || depth >= MAX_TRAVERSAL_DEPTH)
        return;
    // Children are counted on the first visit only. For a group used twice, the group counts 2 but
    // its single child counts 1, because the second use is written as USE and never repeats the
    // child.
    if (++m_uses[node] > 1)
        return;
    if (node->isOfType(SoGroup::getClassTypeId())) {
        const SoGroup* group = static_cast<const SoGroup*>(node);
        for (int i = 0; i < group->getNumChildren(); ++i)
            countReferences(group->getChild(i), depth + 1);
    }
}

void SoWriteAction::beginTraversal(SoNode* node) {
    // The flag lives in the output, so several applies to the same output share one header.
    if (!m_out->isHeaderWritten()) {
        m_out->write("#Inventor V2.1 ascii\n\n");
        m_out->setHeaderWritten(true);
    }
    m_uses.clear();
    m_defNames.clear();
    m_nameOwners.clear();
    m_nextName = 0;
    // Must run before traverse(): whether a node needs DEF has to be known when it is first
    // written.
    countReferences(node, 0);
    traverse(node);
}

void SoWriteAction::callNodeMethod(SoNode* node) {
    const auto written = m_defNames.find(node);
    if (written != m_defNames.end()) {
        m_out->indent();
        m_out->write("USE ");
        m_out->write(written->second.c_str());
        m_out->write('\n');
        return;
    }
    node->write(this);
}

void SoWriteAction::writeNodeBegin(const SoNode* node) {
    m_out->indent();
    const SbName own = node->getName();
    const bool named = isIdentifier(own.getString());
    const auto uses = m_uses.find(node);
    const bool shared = uses != m_uses.end() && uses->second > 1;
    if (named || shared) {
        // Generated names start with '+', which reading does not give to the node.
        std::string name = named ? own.getString() : "+" + std::to_string(m_nextName++);
        // Resolves a name already taken by another node. If two nodes are called Box, the first is
        // written as Box and the second becomes Box+0; the counter keeps rising until a free name
        // is found.
        while (m_nameOwners.count(name) != 0 && m_nameOwners[name] != node)
            name = std::string(own.getString()) + "+" + std::to_string(m_nextName++);
        m_nameOwners[name] = node;
        // Recorded before the children are written, so that any later visit to this node finds the
        // name and emits USE.
        m_defNames[node] = name;
        m_out->write("DEF ");
        m_out->write(name.c_str());
        m_out->write(' ');
    }
    m_out->write(node->getFileFormatName());
    m_out->write(" {\n");
    m_out->incrementIndent();
}

void SoWriteAction::writeFields(const SoNode* node) {
    const SoFieldData* data = node->getFieldData();
    if (data == nullptr)
        return;
    std::string value;
    for (int i = 0; i < data->getNumFields(); ++i) {
        const SoField* field = data->getField(node, i);
        if (field == nullptr)
            continue;
        field->get(value);
        m_out->indent();
        m_out->write(data->getFieldName(i).getString());
        m_out->write(' ');
        m_out->write(value.c_str());
        m_out->write('\n');
    }
}

void SoWriteAction::writeNodeEnd(const SoNode*) {
    m_out->decrementIndent();
    m_out->indent();
    m_out->write("}\n");
}
