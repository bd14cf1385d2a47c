// Unicode classes and case from the system's own tables.
#include "platform/text.h"
#include "platform/win32_internal.h"

namespace zorel::text {
namespace {

// One code point as UTF-16; its length, 0 for what is no character.
int to_units(char32_t c, wchar_t (&units)[2]) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  if (c < 0x10000) {
    units[0] = static_cast<wchar_t>(c);
    return 1;
  }
  c -= 0x10000;
  units[0] = static_cast<wchar_t>(0xD800 + (c >> 10));
  units[1] = static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
  return 2;
}

char32_t from_units(const wchar_t* units, int n, char32_t fallback) {
  if (n == 1 && (units[0] < 0xD800 || units[0] > 0xDFFF)) return static_cast<char32_t>(units[0]);
  if (n == 2 && IS_SURROGATE_PAIR(units[0], units[1]))
    return 0x10000 + ((static_cast<char32_t>(units[0]) - 0xD800) << 10) + (static_cast<char32_t>(units[1]) - 0xDC00);
  return fallback;
}

// Numbers the character type tables do not count as digits: the digits
// of every script fold to ASCII ones (①, ⑴, 𝟎), and compound forms (⑳, ½)
// decompose into ASCII digits, with a fraction slash at most.
bool numeric(const wchar_t* units, int n) {
  wchar_t folded[16];
  int m = FoldStringW(MAP_FOLDDIGITS, units, n, folded, 16);
  if (m == 1 && folded[0] >= L'0' && folded[0] <= L'9') return true;
  m = NormalizeString(NormalizationKC, units, n, folded, 16);
  if (m <= 0) return false;
  bool digit = false;
  for (int i = 0; i < m; ++i) {
    if (folded[i] >= L'0' && folded[i] <= L'9')
      digit = true;
    else if (folded[i] != L'\u2044')
      return false;
  }
  return digit;
}

// The system classifies UTF-16 units, so it knows nothing about the
// supplementary planes. The ideographic planes hold nothing but CJK
// ideographs, which are letters.
bool supplementary_ideograph(char32_t c) { return c >= 0x20000 && c <= 0x3FFFF; }

char32_t map_case(char32_t c, DWORD flag) {
  if (c < 0x80) {
    if (flag == LCMAP_LOWERCASE && c >= U'A' && c <= U'Z') return c + 32;
    if (flag == LCMAP_UPPERCASE && c >= U'a' && c <= U'z') return c - 32;
    return c;
  }
  wchar_t units[2];
  const int n = to_units(c, units);
  if (n == 0) return c;
  wchar_t mapped[4];
  const int m = LCMapStringEx(LOCALE_NAME_INVARIANT, flag, units, n, mapped, 4, nullptr, nullptr, 0);
  // One character in, one character out: a mapping that would change the
  // length (none does in the invariant locale) keeps the character.
  if (m != n) return c;
  return from_units(mapped, m, c);
}

}  // namespace

bool is_alnum(char32_t c) {
  if (c < 0x80) return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  wchar_t units[2];
  const int n = to_units(c, units);
  if (n == 0) return false;
  WORD types[2] = {0, 0};
  if (GetStringTypeW(CT_CTYPE1, units, n, types) && (types[0] & (C1_ALPHA | C1_DIGIT))) return true;
  return numeric(units, n) || supplementary_ideograph(c);
}

char32_t to_lower(char32_t c) { return map_case(c, LCMAP_LOWERCASE); }
char32_t to_upper(char32_t c) { return map_case(c, LCMAP_UPPERCASE); }

}  // namespace zorel::text
