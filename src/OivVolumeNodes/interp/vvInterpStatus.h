#pragma once

// Outcome of a section or horizon read. A bad request is the caller's mistake (too few
// vertices, a coordinate that is not finite, a surface of the wrong shape, an unknown
// attribute, a window upside down, a result too large to hold); a failed read is the file's
// (a brick or mask tile that its directories hold could not be delivered).
enum class vvInterpStatus { OK = 0, BAD_REQUEST = 1, READ_FAILED = 2, NOT_OPEN = 3 };
