/*
 * Converts text between UTF-8 and UTF-16 at the border with Windows and turns Windows error codes
 * into exceptions with readable messages. last_error ties a code to the shared category, whose
 * message() asks the system for the text and passes it through narrow.
 */
#include "platform/win32_internal.h"

#include "platform/text.h"

namespace zorel::platform::win32 {

// decode_utf8 yields no surrogates and nothing above U+10FFFF, so the split below always gives a
// proper pair: U+1F438 leaves 0xF438, which becomes D83D DC38.
std::wstring widen(std::string_view s) {
  const std::u32string cps = text::decode_utf8(s);
  std::wstring out;
  out.reserve(cps.size());
  for (char32_t c : cps) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  }
  return out;
}

std::string narrow(std::wstring_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = static_cast<char16_t>(s[i]);
    // A high unit is joined only with a low one right after it; otherwise the next unit is left
    // for its own turn.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
      const char32_t lo = static_cast<char16_t>(s[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = text::kReplacement;
    text::append_utf8(out, c);
  }
  return out;
}

namespace {

// The system's own message for an error code, in UTF-8 (the standard
// category would give it in the ANSI code page).
class Utf8SystemCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "win32"; }
  std::string message(int code) const override {
    // With ALLOCATE_BUFFER the system allocates the text and stores its address here, hence the
    // cast of &buf; LocalFree must release it once the text is copied.
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0,
                                   reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    if (!n || !buf) return "error " + std::to_string(code);
    std::string message = text::trim(narrow(std::wstring_view(buf, n)));
    LocalFree(buf);
    return message;
  }
};

}  // namespace

const std::error_category& utf8_system_category() {
  // Error categories compare by address, so all errors must share this one object.
  static const Utf8SystemCategory category;
  return category;
}

std::system_error last_error(const std::string& what, DWORD code) {
  return std::system_error(static_cast<int>(code), utf8_system_category(), what);
}

}  // namespace zorel::platform::win32
