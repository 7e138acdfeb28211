/*
 * Parses version text strictly, writes it back in canonical form and ranks two parsed versions.
 * Parsing works from the right: it cuts off the build metadata, then the pre-release, and reads
 * the three numbers from what remains. Ranking works on those parts from left to right and stops
 * at the first difference. The functions share no state, and a failed parse gives nullopt, not a
 * partly filled version.
 */
#include "desktop/updater/version.h"

#include <algorithm>

namespace lumen::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// A numeric part: "0" or digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  // The empty test is needed because all_digits is true for empty text.
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap. For 18446744073709551615 the last step
    // compares 1844674407370955161 with the same limit and passes; with a final 6 the limit drops
    // by one and the number is rejected.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre_release) {
  std::vector<std::string> out;
  while (true) {
    const auto dot = s.find('.');
    const std::string_view id = s.substr(0, dot);
    // The empty test also catches a leading, doubled or trailing dot: "rc." leaves an empty second
    // identifier.
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return std::nullopt;
    // "0" and "0a" pass, "01" does not. In build metadata "01" is allowed.
    if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

// Numeric identifiers by value (a longer run of digits without leading zeros is larger; for build
// metadata, where leading zeros are allowed, the shorter text ranks lower on a tie), numeric below
// alphanumeric, alphanumeric by ASCII order; a shorter list with an equal prefix ranks lower.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view x = a[i], y = b[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    std::strong_ordering order = std::strong_ordering::equal;
    if (xn && yn) {
      // An all-zero identifier gives npos, which min turns into the full length, leaving an empty
      // view. Comparing lengths first ranks "9" below "10" without converting to an integer, so
      // identifiers of any length work. "0" and "00" tie until their original lengths decide.
      const std::string_view xv = x.substr(std::min(x.find_first_not_of('0'), x.size()));
      const std::string_view yv = y.substr(std::min(y.find_first_not_of('0'), y.size()));
      order = xv.size() <=> yv.size();
      if (order == 0) order = xv <=> yv;
      if (order == 0) order = x.size() <=> y.size();
    } else if (xn != yn) {
      order = xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      order = x <=> y;
    }
    if (order != 0) return order;
  }
  return a.size() <=> b.size();
}

void append_identifiers(std::string& out, char lead, const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    out += i == 0 ? lead : '.';
    out += ids[i];
  }
}

}  // namespace

std::string Version::text() const {
  std::string out = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  append_identifiers(out, '-', pre);
  append_identifiers(out, '+', build);
  return out;
}

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // The '+' must be cut first, since build metadata may contain '-': in "1.0.0+a-b" a search for
  // '-' first would take "b" as a pre-release. A second '+' ends up inside an identifier and is
  // rejected there.
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = parse_identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto number = parse_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *parts[i] = *number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return v;
}

std::optional<Version> parse_offered_version(std::string_view text) {
  const auto start = text.find_first_not_of('v');
  return parse_version(start == std::string_view::npos ? std::string_view{} : text.substr(start));
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Must come before the list comparison, which would rank the empty list lower and put 1.0.0
  // below 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_identifiers(a.build, b.build);
}

}  // namespace lumen::updater
