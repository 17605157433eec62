// The upper layer of the planted pair: defines what the lower one calls.
namespace korvante::planted_upper {
int service() { return 41; }
}  // namespace korvante::planted_upper
