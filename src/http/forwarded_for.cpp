/*
 * Walks the list from its right end, one entry per pass, and stops at the first address outside
 * the trusted list, so what stands further left is not even parsed.
 */
#include "http/forwarded_for.h"

namespace lumotra {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<TIpAddress> ClientFromForwardedFor(const TIpAddress& peer,
                                                 std::string_view forwarded_for,
                                                 const TAddressList& trusted) {
  if (!trusted.Contains(peer)) return std::nullopt;
  std::string_view rest = forwarded_for;
  std::optional<TIpAddress> leftmost;
  // Empty elements use up hops too, since `continue` still runs the increment.
  for (int hop = 0; !Trim(rest).empty(); ++hop) {
    if (hop == kForwardedForMaxHops) return std::nullopt;
    const size_t comma = rest.rfind(',');
    const std::string_view entry =
        Trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(0, comma);
    if (entry.empty()) continue;  // "a,,b": an empty element, as lists allow
    auto address = ParseIpAddress(entry);
    if (!address) return std::nullopt;
    if (!trusted.Contains(*address)) return address;
    leftmost = address;
  }
  // Still empty when the value held only blanks and commas.
  return leftmost;
}

}  // namespace lumotra
