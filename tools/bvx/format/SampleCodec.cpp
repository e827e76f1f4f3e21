/*
 * Converts between physical values and storage codes of one sample format. The constructor derives
 * the code span, decoding step, encoding factor and fill code once, and encode and decode then
 * only read them. A span of 0 marks a format without integer codes, which is what isInteger tests.
 */
#include "format/SampleCodec.h"

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <cmath>

namespace {

// Decoding steps as the library computes them: double constants, narrowed to float.
constexpr double STEP8 = 0.00392156862745098;
constexpr double STEP16 = 1.5259021896696422e-05;

} // namespace

SampleCodec::SampleCodec(int sampleFormat, float lo, float hi)
    : m_format(sampleFormat), m_lo(lo), m_hi(hi), m_step(0.0f), m_factor(0.0f), m_span(0),
      m_lowest(0), m_spanFloat(0.0f), m_loWide(lo), m_factorWide(0.0), m_fillCode(0) {
    // The unsigned formats keep the 0 from the initializer list.
    if (m_format == SAMPLE_INT8)
        m_lowest = -128;
    else if (m_format == SAMPLE_INT16)
        m_lowest = -32768;
    const double range = static_cast<double>(hi) - static_cast<double>(lo);
    if (m_format == SAMPLE_INT8 || m_format == SAMPLE_UINT8) {
        m_span = 255;
        m_step = static_cast<float>(range * STEP8);
    } else if (m_format == SAMPLE_INT16 || m_format == SAMPLE_UINT16) {
        m_span = 65535;
        m_step = static_cast<float>(range * STEP16);
    }
    // An empty range makes this factor infinite; encode then gets NaN or an infinity and returns
    // the lowest code.
    if (m_span > 0)
        m_factor = static_cast<float>(static_cast<double>(m_span) / range);
    // Widens the factor already narrowed to float, not the double quotient, so encode multiplies
    // by the float's exact value. Keeping the full quotient could move values near a rounding
    // boundary to another code.
    m_factorWide = m_factor;
    m_spanFloat = static_cast<float>(m_span);

    // The reader's derivation for signed formats: the code of physical zero, computed in
    // double, narrowed to float, rounded, clamped; an empty range gives the lowest code.
    if (m_format == SAMPLE_INT8 || m_format == SAMPLE_INT16) {
        const double half = m_format == SAMPLE_INT8 ? 128.0 : 32768.0;
        const double quotient = static_cast<double>(m_span) / range;
        // For int8 over -1 to 1 the quotient is 127.5, so t = 127.5 * 1 - 128 = -0.5, which rounds
        // to code 0 with ties to even. An infinite or NaN quotient becomes NaN here and takes the
        // lowest code below.
        const float t = std::isfinite(quotient)
                            ? static_cast<float>(quotient * -static_cast<double>(lo) - half)
                            : NAN;
        if (std::isnan(t) || t <= static_cast<float>(lowestCode()))
            m_fillCode = lowestCode();
        else if (t >= static_cast<float>(highestCode()))
            m_fillCode = highestCode();
        else
            m_fillCode = static_cast<int>(std::nearbyint(t));
    }
}

int SampleCodec::bytesPerSample() const {
    return bytesPerSampleOf(m_format);
}

bool SampleCodec::isInteger() const {
    return m_span > 0;
}

// Counts steps up from the lowest code, which therefore decodes to lo exactly. For int8, code 127
// gives k = 255, and that many steps reach hi up to rounding.
float SampleCodec::decode(int code) const {
    const int k = code - lowestCode();
    return static_cast<float>(static_cast<double>(k) * static_cast<double>(m_step) +
                              static_cast<double>(m_lo));
}

bool SampleCodec::isWritable(int sampleFormat) {
    return sampleFormat == SAMPLE_INT8 || sampleFormat == SAMPLE_INT16 ||
           sampleFormat == SAMPLE_FLOAT32;
}

// The match is exact and case-sensitive.
int SampleCodec::parseFormat(const std::string& name) {
    if (name == "int8")
        return SAMPLE_INT8;
    if (name == "uint8")
        return SAMPLE_UINT8;
    if (name == "int16")
        return SAMPLE_INT16;
    if (name == "uint16")
        return SAMPLE_UINT16;
    if (name == "float")
        return SAMPLE_FLOAT32;
    return -1;
}

const char* SampleCodec::formatName(int sampleFormat) {
    switch (sampleFormat) {
    case SAMPLE_INT8:
        return "int8";
    case SAMPLE_UINT8:
        return "uint8";
    case SAMPLE_INT16:
        return "int16";
    case SAMPLE_UINT16:
        return "uint16";
    case SAMPLE_FLOAT32:
        return "float";
    default:
        return "unknown";
    }
}

int SampleCodec::bytesPerSampleOf(int sampleFormat) {
    return vvBrickStore::sampleFormatSize(sampleFormat);
}
