// Compiled only by the layer tests, with the flags of one library: one include of a header
// that the library may or may not reach.
#include KORVANTE_PROBE_HEADER
