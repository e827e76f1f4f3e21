#pragma once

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
    int lowestCode() const;
    int highestCode() const;

    // Integer formats only: the code of a physical value (NaN gives the lowest code).
    int encode(float value) const;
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
    int m_fillCode;
};
