/*
 * Gives a volume reader its fallback behaviour, so that a derived reader overrides what it can
 * supply. The optional queries answer 0, or -1 for the border flag, and leave their output
 * arguments untouched.
 */
#include <VolumeViz/readers/SoVolumeReader.h>

// While this is false, SoVolumeData builds tiles from getSubSlice. A reader that sets it has to
// override getTileSize and readTile, whose defaults make tile loads fail.
SoVolumeReader::SoVolumeReader() : m_dataConverted(false) {}

SoVolumeReader::~SoVolumeReader() = default;

void SoVolumeReader::setUserData(void* data) {
    m_userData = data;
}

void SoVolumeReader::setOutputDataType(bool doChange, SoVolumeData::DataType type) {
    m_changeOutputType = doChange;
    m_outputType = type;
}

bool SoVolumeReader::getOutputDataTypeChange(SoVolumeData::DataType& type) const {
    type = m_outputType;
    return m_changeOutputType;
}

// 0 makes SoVolumeData assume the full width of the data type.
int SoVolumeReader::getNumSignificantBits() {
    return 0;
}

int SoVolumeReader::getNumTimeSteps() {
    return 0;
}

int SoVolumeReader::getCurrentTimeStep() {
    return 0;
}

int SoVolumeReader::getNumChannels() {
    return 0;
}

int SoVolumeReader::getNextSlice(int, void*) {
    return 0;
}

int SoVolumeReader::skipSlice(int) {
    return 0;
}

int SoVolumeReader::end() {
    return 0;
}

int SoVolumeReader::getTileSize(SbVec3s&) {
    return 0;
}

int SoVolumeReader::readTile(int, unsigned char*&, SbBox3s) {
    return 0;
}

int SoVolumeReader::isThreadSafe() {
    return 0;
}

int SoVolumeReader::getBorderFlag() {
    return -1;
}

int SoVolumeReader::getMinMax(double&, double&) {
    return 0;
}

int SoVolumeReader::getMinMax(int64_t&, int64_t&) {
    return 0;
}

int SoVolumeReader::getHistogram() {
    return 0;
}

int SoVolumeReader::getNumLevels() {
    return 0;
}

int SoVolumeReader::getFileStamp() {
    return 0;
}
