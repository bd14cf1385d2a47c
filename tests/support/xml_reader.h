// A small, strict XML reader for checking the documents we write: the
// declaration, elements, attributes, character data and references. What a
// conforming parser refuses (a bare "&" or "<" in text, an unknown entity, a
// stray closing tag, a character XML cannot hold) it refuses too, so text
// that was not escaped does not read back as what was meant.
#ifndef ZOREL_TESTS_SUPPORT_XML_READER_H_
#define ZOREL_TESTS_SUPPORT_XML_READER_H_

#include <cctype>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace zorel::test_support {

// One node of the tree. An element with children has an empty text, because element() refuses
// mixed content and drops the layout between them.
struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<XmlElement> children;
  std::string text;  // the character data directly inside, references resolved

  // The one child of that name; throws when there is none or more than one.
  const XmlElement& at(std::string_view child) const {
    const XmlElement* found = nullptr;
    for (const XmlElement& c : children) {
      if (c.name != child) continue;
      if (found) throw std::runtime_error("more than one <" + std::string(child) + ">");
      found = &c;
    }
    if (!found) throw std::runtime_error("no <" + std::string(child) + "> in <" + name + ">");
    return *found;
  }
  // The descendant along "A/B/C".
  const XmlElement& path(std::string_view names) const {
    const XmlElement* e = this;
    while (!names.empty()) {
      // "A/B" takes child A, then B. Without a slash, substr(0, npos) is the whole rest and the
      // loop ends; an empty path gives this element itself.
      const auto slash = names.find('/');
      e = &e->at(names.substr(0, slash));
      names = slash == std::string_view::npos ? std::string_view() : names.substr(slash + 1);
    }
    return *e;
  }
};

// The declaration map stays empty when the text has no "<?xml" line.
struct XmlDocument {
  std::map<std::string, std::string> declaration;  // version, encoding
  XmlElement root;
};

// A recursive descent over one view with one position, i_: the parsing methods take text from i_
// and leave it just behind what they took. Any error throws through fail(), so a half-read
// document never comes out. The results are strings of their own and may outlive the parsed text.
class XmlReader {
 public:
  static XmlDocument parse(std::string_view s) { return XmlReader(s).document(); }

 private:
  explicit XmlReader(std::string_view s) : s_(s) {
    // Checking the whole text first lets the later code copy it byte by byte: in valid UTF-8 no
    // byte of a longer character looks like markup. Errors found here report offset 0.
    if (!text::is_valid_utf8(s)) fail("not UTF-8");
    for (const char c : s)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
        fail("a control character");
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("XML: " + what + " at offset " + std::to_string(i_));
  }
  // Moves i_ only on a full match, so callers can try one literal after another.
  bool eat(std::string_view lit) {
    if (s_.substr(i_, lit.size()) != lit) return false;
    i_ += lit.size();
    return true;
  }
  void expect(std::string_view lit) {
    if (!eat(lit)) fail("expected \"" + std::string(lit) + "\"");
  }
  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  std::string name() {
    const std::size_t start = i_;
    // The cast matters: isalnum is undefined for a negative char, which a byte of a non-ASCII
    // letter can be.
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_' ||
                              s_[i_] == ':' || s_[i_] == '-' || s_[i_] == '.'))
      ++i_;
    if (i_ == start) fail("expected a name");
    return std::string(s_.substr(start, i_ - start));
  }
  // After "&": one entity or character reference.
  void reference(std::string& out) {
    const auto semi = s_.find(';', i_);
    // The longest useful reference, "#x10FFFF", has 8 characters. Ten leave at most 9 decimal or 8
    // hexadecimal digits, which fit a 32-bit unsigned long, so stoul below cannot overflow.
    if (semi == std::string_view::npos || semi - i_ > 10) fail("an unterminated reference");
    const std::string_view ref = s_.substr(i_, semi - i_);
    i_ = semi + 1;
    static const std::map<std::string_view, char> kEntities = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    if (auto it = kEntities.find(ref); it != kEntities.end()) {
      out += it->second;
      return;
    }
    if (ref.size() < 2 || ref[0] != '#') fail("an unknown entity &" + std::string(ref) + ";");
    const bool hex = ref[1] == 'x';
    const std::string digits(ref.substr(hex ? 2 : 1));
    // stoul alone would accept a sign or leading space and stop quietly at the first bad
    // character.
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                              std::string::npos)
      fail("a bad character reference");
    const unsigned long c = std::stoul(digits, nullptr, hex ? 16 : 10);
    // "&#x41;" gives 65, "A"; "&#0;" and the surrogate "&#xD800;" are refused.
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!allowed) fail("a reference to a character XML cannot hold");
    text::append_utf8(out, static_cast<char32_t>(c));
  }
  std::string attribute_value() {
    // At the end of the text the '\0' stands in and fails the quote check.
    const char quote = i_ < s_.size() ? s_[i_] : '\0';
    if (quote != '"' && quote != '\'') fail("an unquoted attribute value");
    ++i_;
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) fail("an unterminated attribute value");
      const char c = s_[i_++];
      if (c == quote) return out;
      if (c == '<') fail("\"<\" in an attribute value");
      if (c == '&') {
        // Appended directly, so "&#10;" stays a line feed while a raw one becomes a space.
        reference(out);
      } else if (c == '\t' || c == '\n' || c == '\r') {
        out += ' ';  // attribute value normalisation
      } else {
        out += c;
      }
    }
  }
  std::map<std::string, std::string> attributes() {
    std::map<std::string, std::string> attrs;
    for (;;) {
      // Remembers where the last value ended, so that a="1"b="2" is refused.
      const std::size_t before = i_;
      skip_space();
      // The end mark is left unread: element() and document() each check for the one they need. At
      // the end of the text their expect() fails.
      if (i_ >= s_.size() || s_[i_] == '>' || s_[i_] == '/' || s_[i_] == '?') return attrs;
      if (i_ == before) fail("attributes without space between them");
      std::string n = name();
      skip_space();
      expect("=");
      skip_space();
      if (!attrs.emplace(n, attribute_value()).second) fail("a repeated attribute " + n);
    }
  }
  XmlElement element() {
    expect("<");
    XmlElement e;
    e.name = name();
    e.attributes = attributes();
    if (eat("/>")) return e;
    expect(">");
    std::string text;
    for (;;) {
      // Also guards the reads of s_[i_] below, since each round comes back here first.
      if (i_ >= s_.size()) fail("<" + e.name + "> is not closed");
      // The order matters: closing tags and comments also start with "<" and must be tried before
      // the child elements and the refusal of "<!".
      if (eat("</")) {
        if (name() != e.name) fail("a closing tag that does not match <" + e.name + ">");
        skip_space();
        expect(">");
        break;
      }
      if (comment()) continue;
      if (s_[i_] == '<') {
        if (s_.substr(i_, 2) == "<!" || s_.substr(i_, 2) == "<?") fail("markup this reader does not take");
        e.children.push_back(element());
        continue;
      }
      const char c = s_[i_++];
      if (c == '&') {
        reference(text);
      } else if (c == '>' && text.size() >= 2 && text.ends_with("]]")) {
        fail("\"]]>\" in text");
      } else if (c == '\r') {
        // Line ends read as LF.
        if (i_ < s_.size() && s_[i_] == '\n') ++i_;
        text += '\n';
      } else {
        text += c;
      }
    }
    // Between child elements only white space, which is layout.
    if (!e.children.empty()) {
      // Text is gathered across all children, so "a<b/>" fails here while line breaks and
      // indentation pass. An element without children keeps its white space.
      if (text.find_first_not_of(" \t\n") != std::string::npos) fail("mixed content in <" + e.name + ">");
      text.clear();
    }
    e.text = std::move(text);
    return e;
  }
  // Skips one comment, if one starts here.
  bool comment() {
    if (!eat("<!--")) return false;
    const auto end = s_.find("--", i_);
    // XML forbids "--" inside a comment, so the first one found must already begin "-->"; "<!--
    // a--b -->" is refused.
    if (end == std::string_view::npos || s_.substr(end, 3) != "-->") fail("a bad comment");
    i_ = end + 3;
    return true;
  }
  void skip_misc() {
    do skip_space();
    while (comment());
  }
  XmlDocument document() {
    XmlDocument d;
    // Taken only at the very start. After a leading space, "<?xml" reaches element(), where name()
    // refuses the "?".
    if (eat("<?xml")) {
      d.declaration = attributes();
      skip_space();
      expect("?>");
    }
    skip_misc();
    d.root = element();
    skip_misc();
    // A second root or stray text after the first is an error, not ignored.
    if (i_ != s_.size()) fail("content after the root element");
    return d;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_XML_READER_H_
