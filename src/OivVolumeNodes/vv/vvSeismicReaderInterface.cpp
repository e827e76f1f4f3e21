/*
 * Fallback behaviour for seismic readers with nothing better to offer: the base class only keeps
 * state and touches no file. A derived open that relies on the stored name and layout flag has to
 * call this one, which fills both and ignores the info pointer.
 */
#include "OivVolumeNodes/vv/vvSeismicReaderInterface.h"

#include <cstddef>
#include <cstring>

vvSeismicReaderInterface::vvSeismicReaderInterface()
    : m_valueMin(0.0f), m_valueMax(0.0f), m_traceOrder(false), m_level(0) {
    std::memset(m_fileName, 0, sizeof(m_fileName));
}

vvSeismicReaderInterface::~vvSeismicReaderInterface() = default;

bool vvSeismicReaderInterface::open(const char* fileName, vvSeismicInfo* /*info*/,
                                    bool traceOrder) {
    // Stops at 259 characters; a null name leaves n at 0 and so stores an empty one.
    std::size_t n = 0;
    if (fileName) {
        while (n < FILE_NAME_LENGTH - 1 && fileName[n] != '\0') {
            m_fileName[n] = fileName[n];
            ++n;
        }
    }
    // Ends the string and wipes what a longer earlier name left behind; n is at most 259, so at
    // least one zero is written.
    std::memset(m_fileName + n, 0, FILE_NAME_LENGTH - n);
    m_traceOrder = traceOrder;
    return true;
}

bool vvSeismicReaderInterface::readTraceMask(const int origin[2], const int size[2],
                                             unsigned char* dest) {
    (void)origin;
    // An empty area or a missing destination counts as success, with nothing written.
    if (!size || !dest || size[0] <= 0 || size[1] <= 0)
        return true;
    // Widened before multiplying: 50000 by 50000 traces is 2500000000, too large for a 32-bit int.
    const std::size_t count = static_cast<std::size_t>(size[0]) * static_cast<std::size_t>(size[1]);
    std::memset(dest, 1, count);
    return true;
}

void vvSeismicReaderInterface::setValueRange(float minValue, float maxValue) {
    m_valueMin = minValue;
    m_valueMax = maxValue;
}

bool vvSeismicReaderInterface::setLevel(int level) {
    m_level = level;
    return true;
}

bool vvSeismicReaderInterface::getHistogram(float* /*minValue*/, float* /*maxValue*/,
                                            unsigned int* /*bins*/) {
    return false;
}
