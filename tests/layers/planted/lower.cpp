// A library of a lower layer that calls up: the declaration is written by hand, as an
// include of the upper layer's header would not compile.
namespace korvante::planted_upper {
int service();
}

namespace korvante::planted_lower {
int call_up() { return planted_upper::service() + 1; }
}  // namespace korvante::planted_lower
