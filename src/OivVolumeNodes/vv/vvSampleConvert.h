#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"
#include "OivVolumeNodes/vv/vvSampleKernels.h"

#include <cstddef>

// In-place conversions of a buffer of samples from a file's sample format to the element
// type of a read. The buffer holds `count` stored samples packed from its start; on return
// it holds `count` output elements packed from its start, so it must be large enough for
// the wider of the two. Conversions to a wider element walk from the end, the others from
// the start, so that no output overwrites a sample still to be read.
//
// lo and hi are the physical values of the lowest and the highest storage code. From them,
// once per call:
//   b   = (float)lo
//   d8  = (float)((hi - lo) * 0.00392156862745098)      decoding step of 8-bit codes
//   d16 = (float)((hi - lo) * 1.5259021896696422e-05)   decoding step of 16-bit codes
//   e8  = (float)(255 / (hi - lo)), e16 = (float)(65535 / (hi - lo))   encoding factors
// Decoding a code k (counted from the lowest code, e.g. s + 128 for signed 8-bit):
//   v = (float)((double)k * d8 + b), evaluated in double precision.
// Encoding a float x onto a code range of n + 1 codes:
//   c = rint((float)(((double)x - b) * e)), then saturated at 0 and n,
// where rint rounds as vvRoundToCode does (vvRounding.h: ties to even, whatever the
// rounding mode), and a non-finite quantity (NaN, either infinity; hi == lo gives one for
// every sample) counts as below every bound. Signed outputs are the unsigned code minus
// 128 or 32768. The other arithmetic is IEEE arithmetic with subnormals kept.
//
// The functions cannot fail, allocate nothing and are pure functions of their arguments.
// A count below 1 converts nothing.
using SampleConvertFn = void (*)(void* buffer, int count, double lo, double hi);

// The conversion from file sample format to output format (vvSampleFormat codes), or
// nullptr where the stored bytes are taken as they are: equal formats, unsigned 16-bit
// files read as anything but float, and every other file format.
OIVVN_API SampleConvertFn vvSelectSampleConversion(int fileFormat, int outputFormat);

// Sign flips: each byte gains 128 modulo 256 (either direction), each 16-bit element gains
// 32768 modulo 65536 (signed to unsigned). lo and hi play no part.
OIVVN_API void vvConvertFlipSign8(void* buffer, int count, double lo, double hi);
OIVVN_API void vvConvertFlipSign16(void* buffer, int count, double lo, double hi);

// Widening 8 -> 16 bits to physical values. When rint(lo) and rint(hi) are the output
// type's own 8-bit code range (-128 and 127 for signed, 0 and 255 for unsigned output),
// the code itself is re-centred onto the output type; otherwise the decoded value is
// rounded and saturated at the output type's bounds.
OIVVN_API void vvConvertInt8ToInt16(void* buffer, int count, double lo, double hi);
OIVVN_API void vvConvertUInt8ToInt16(void* buffer, int count, double lo, double hi);
OIVVN_API void vvConvertInt8ToUInt16(void* buffer, int count, double lo, double hi);
OIVVN_API void vvConvertUInt8ToUInt16(void* buffer, int count, double lo, double hi);

// Decoding to 32-bit float physical values.
OIVVN_API void vvConvertInt8ToFloat(void* buffer, int count, double lo, double hi);
OIVVN_API void vvConvertUInt8ToFloat(void* buffer, int count, double lo, double hi);
OIVVN_API void vvConvertInt16ToFloat(void* buffer, int count, double lo, double hi);
OIVVN_API void vvConvertUInt16ToFloat(void* buffer, int count, double lo, double hi);

// Narrowing signed 16 -> 8 bits: each code is decoded to its physical value (as
// vvConvertInt16ToFloat does) and that value encoded with e8 (as vvConvertFloatToInt8 /
// vvConvertFloatToUInt8 do), so lo and hi map to the lowest and highest 8-bit codes.
OIVVN_API void vvConvertInt16ToInt8(void* buffer, int count, double lo, double hi);
OIVVN_API void vvConvertInt16ToUInt8(void* buffer, int count, double lo, double hi);

// Encoding float samples onto 8-bit (e8) or 16-bit (e16) codes.
OIVVN_API void vvConvertFloatToInt8(void* buffer, int count, double lo, double hi);
OIVVN_API void vvConvertFloatToUInt8(void* buffer, int count, double lo, double hi);
OIVVN_API void vvConvertFloatToInt16(void* buffer, int count, double lo, double hi);
OIVVN_API void vvConvertFloatToUInt16(void* buffer, int count, double lo, double hi);

// The instruction sets the arithmetic loops of the conversions are built for. The best one
// that the processor and the system support is chosen on first use; results are the same
// bit for bit whichever runs.
enum vvSampleKernelIsa { VV_KERNELS_BASELINE = 0, VV_KERNELS_AVX2 = 1 };
OIVVN_API int vvSampleKernelIsa();
OIVVN_API bool vvSampleKernelIsaAvailable(int isa);
// Makes `isa` the one in use (for tests and measurements); false, changing nothing, when it
// is not available. Not to be called while conversions run on other threads.
OIVVN_API bool vvSetSampleKernelIsa(int isa);

// One conversion of the table above prepared for a value range, converting out of place:
// from the stored bytes (a file's view, say) straight into the destination. The results are
// those of the in-place functions, bit for bit. The constants, the lookup table of 8-bit
// codes and, for 16 -> 8 bits, the check that allows the integer shortcut are worked out by
// prepare(), not per call.
class OIVVN_API vvSampleConversion {
public:
    vvSampleConversion();

    // Prepares the conversion from fileFormat to outputFormat; false, leaving no conversion
    // active, where the stored bytes are taken as they are. Preparing what is already
    // prepared (with the same instruction set) costs nothing. Without allowShortcut the
    // 16 -> 8 conversions keep the exact arithmetic and skip the check of every code.
    bool prepare(int fileFormat, int outputFormat, double lo, double hi, bool allowShortcut = true);
    void reset();
    bool isActive() const { return m_kind != Kind::None; }
    int storedBytes() const { return m_storedBytes; }
    int outputBytes() const { return m_outputBytes; }
    // True when a 16 -> 8 conversion runs as (s + 32896) / 257 (less 128 for a signed
    // output): prepare() uses it only where it equals the exact arithmetic on every code.
    bool usesShortcut() const { return m_kind == Kind::Loop && m_shortcut; }

    // count samples from src (stored, packed) to dst (output elements, packed); the two
    // ranges must not overlap. Does nothing while inactive.
    void convert(const void* src, void* dst, std::size_t count) const;
    // The same in place, as the functions above: count stored samples packed from the
    // buffer's start become count output elements packed from its start.
    void convertInPlace(void* buffer, int count) const;

private:
    enum class Kind { None, Flip8, Flip16, Identity, Table8, Loop };

    Kind m_kind;
    int m_fileFormat;
    int m_outputFormat;
    double m_lo;
    double m_hi;
    int m_isa;
    int m_storedBytes;
    int m_outputBytes;
    bool m_shortcutAllowed;
    bool m_shortcut;
    vvConvertConstants m_constants;
    vvConvertLoop m_loop;           // Loop only
    unsigned char m_table[256 * 4]; // output of each 8-bit code (by its byte), Table8 only
};
