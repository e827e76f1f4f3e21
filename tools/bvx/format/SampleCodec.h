#pragma once

#include <cmath>
#include <cstdint>
#include <string>

// Physical values and storage codes of one bricked file: the code range of its sample
// format stands for [lo, hi] linearly. Encoding and decoding follow the arithmetic of the
// library's conversions exactly (float constants, rounding to nearest with ties to even,
// saturation), so a value the tool encodes reads back through the library's reader as the
// same code, and the fill value is the one the reader derives for constant bricks.
class SampleCodec {
public:
    SampleCodec(int sampleFormat, float lo, float hi);

    int sampleFormat() const { return m_format; }
    float lo() const { return m_lo; }
    float hi() const { return m_hi; }
    int bytesPerSample() const;
    bool isInteger() const;
    // Lowest and highest code of an integer format.
    int lowestCode() const { return m_lowest; }
    int highestCode() const { return m_lowest + m_span; }

    // Integer formats only: the code of a physical value. A non-finite scaled value (NaN,
    // an infinity, or any value of an empty range) gives the lowest code.
    int encode(float value) const {
        const float scaled =
            static_cast<float>((static_cast<double>(value) - m_loWide) * m_factorWide);
        if (!(scaled > 0.0f) || scaled == INFINITY)
            return m_lowest;
        if (!(scaled < m_spanFloat))
            return m_lowest + m_span;
        // Round to nearest, ties to even: exact for 0 < scaled < 2^22, and cheap.
        const float code = (scaled + 12582912.0f) - 12582912.0f;
        return static_cast<int>(code) + m_lowest;
    }
    // Integer formats only: the physical value of a code.
    float decode(int code) const;

    // The code whose physical value is zero, as the reader derives it for constant bricks
    // (0 for float and unsigned formats).
    int fillCode() const { return m_fillCode; }

    // The formats bvx writes: int8, int16 and float.
    static bool isWritable(int sampleFormat);
    static int parseFormat(const std::string& name); // -1 for an unknown name
    static const char* formatName(int sampleFormat);
    static int bytesPerSampleOf(int sampleFormat);

private:
    int m_format;
    float m_lo;
    float m_hi;
    // Decoding step and encoding factor for the format's code span, as the reader uses them.
    float m_step;
    float m_factor;
    int m_span;
    int m_lowest;
    float m_spanFloat;
    double m_loWide;
    double m_factorWide;
    int m_fillCode;
};
