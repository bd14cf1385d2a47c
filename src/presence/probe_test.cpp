#include "presence/probe.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/probe_peer.h"

namespace zorel {
namespace {

using test_support::hostile_scripts;
using test_support::http_answer;
using test_support::NamedScript;
using test_support::http_ready_within;
using test_support::kOrganismBody;
using test_support::organism_script;
using test_support::ScriptedPeer;
using test_support::eventually;
using std::chrono::milliseconds;

// ---------------------------------------------------------------------------
// Judging an answer.

// An object holding "vivo" with `depth` levels of nesting in all.
std::string nested_object(int depth) {
  // The object itself is the first level, so depth - 1 arrays go inside it: 512 gives 511
  // brackets, the deepest body the judge accepts, and 513 gives 512 brackets, which it refuses.
  // `depth` must be at least 2: with 1 the value of "x" would be missing, and the body would be
  // refused as malformed instead of too deep.
  return R"({"vivo": true, "x": )" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
         "}";
}

struct JudgeCase {
  const char* name;
  int status;
  std::string body;
  bool accepted;
};

// A "service" that is null, false, zero or empty claims no name but still counts as present. That
// is why "organismo_id" passes alone and fails beside "service": null, while "vivo" or "organismo"
// passes in both places.
TEST(ProbeJudgeTest, DecisionTable) {
  // Rows on one rule keep the rest of the answer acceptable, so that only this rule can decide:
  // the same kind of body passes with status 299 and fails with 300. Replacing invalid bytes
  // spares a text value but not a key: "viv\xC3o" reads with U+FFFD in it and no longer equals
  // "vivo". The two mebibyte rows hold the largest body the probe would pass on, made of nothing
  // but nesting.
  const JudgeCase cases[] = {
      {"organism", 200, kOrganismBody, true},
      {"vivo false still marks", 200, R"({"vivo": false})", true},
      {"vivo null still marks", 200, R"({"vivo": null})", true},
      {"organismo alone", 200, R"({"organismo": {}})", true},
      {"organismo_id alone", 200, R"({"organismo_id": "Z1"})", true},
      {"other success status", 203, R"({"vivo": 1})", true},
      {"last success status", 299, R"({"vivo": 1})", true},
      {"JSON white space around", 200, " \r\n\t{\"vivo\": 1}\n ", true},

      {"404 with an organism body", 404, R"({"vivo": true})", false},
      {"redirect with an organism body", 302, R"({"vivo": true})", false},
      {"status 300", 300, R"({"vivo": true})", false},
      {"status 199", 199, R"({"vivo": true})", false},
      {"204 empty", 204, "", false},
      {"200 empty", 200, "", false},
      {"200 only white space", 200, " \n", false},
      {"HTML page", 200, "<!DOCTYPE html><html><body>{\"vivo\": true}</body></html>", false},
      {"markup after white space", 200, "\n  <?xml version=\"1.0\"?><vivo/>", false},
      {"byte-order mark", 200, "\xEF\xBB\xBF{\"vivo\": true}", false},
      {"byte-order mark after white space", 200, " \xEF\xBB\xBF{\"vivo\": true}", false},
      {"no mark at all", 200, R"({"ok": true, "nombre": "Animalito"})", false},
      {"empty object", 200, "{}", false},
      {"array of an organism", 200, R"([{"vivo": true}])", false},
      {"number", 200, "200", false},
      {"text", 200, R"("vivo")", false},
      {"null", 200, "null", false},
      {"trailing garbage", 200, R"({"vivo": true} x)", false},
      {"comment", 200, R"({"vivo": true /* ok */})", false},
      {"marks nested, not top level", 200, R"({"datos": {"vivo": true}})", false},

      {"service zorel, organismo_id only", 200, R"({"service": "zorel", "organismo_id": "Z1"})",
       false},
      {"service ZOREL with vivo", 200, R"({"service": "ZOREL", "vivo": true})", true},
      {"service Organismo with organismo", 200, R"({"service": "Organismo", "organismo": 1})", true},
      {"service empty text with organismo", 200, R"({"service": "", "organismo": 1})", true},
      {"service null with organismo", 200, R"({"service": null, "organismo": 1})", true},
      {"service false with vivo", 200, R"({"service": false, "vivo": 1})", true},
      {"service 0 with vivo", 200, R"({"service": 0, "vivo": 1})", true},
      {"service 0.0 with vivo", 200, R"({"service": 0.0, "vivo": 1})", true},
      {"service [] with vivo", 200, R"({"service": [], "vivo": 1})", true},
      {"service {} with vivo", 200, R"({"service": {}, "vivo": 1})", true},
      {"service null, organismo_id only", 200, R"({"service": null, "organismo_id": "Z1"})", false},
      {"service empty, no mark", 200, R"({"service": ""})", false},
      {"update service", 200, R"({"ok": true, "service": "zorel-updates"})", false},
      {"update service claiming vivo", 200, R"({"ok": true, "service": "zorel-updates", "vivo": 1})",
       false},
      {"service with white space", 200, R"({"service": " zorel", "vivo": 1})", false},
      {"service true", 200, R"({"service": true, "vivo": 1})", false},
      {"service number", 200, R"({"service": 1, "vivo": 1})", false},
      {"service list of the name", 200, R"({"service": ["zorel"], "vivo": 1})", false},
      {"service object", 200, R"({"service": {"name": "zorel"}, "vivo": 1})", false},
      {"last of repeated service wins", 200,
       R"({"service": "zorel-updates", "service": "zorel", "vivo": 1})", true},

      {"invalid UTF-8 in a text value", 200, "{\"vivo\": true, \"nombre\": \"Ani\xFF\xFEmalito\"}",
       true},
      {"invalid UTF-8 spoiling the mark's name", 200, "{\"viv\xC3o\": true}", false},
      {"invalid UTF-8 in the service name", 200, "{\"service\": \"zorel\x80\", \"vivo\": 1}", false},
      {"lone surrogate escape in a value", 200,
       R"({"vivo": true, "ruta": "C:\\datos\udcff\ud800x"})", true},
      {"surrogate pair escape", 200, R"({"vivo": true, "cara": "\ud83d\ude00"})", true},
      {"escaped quote before brackets", 200, R"({"vivo": true, "s": "\"[[[["})", true},

      {"nesting at the limit", 200, nested_object(512), true},
      {"nesting beyond the limit", 200, nested_object(513), false},
      {"brackets inside a text do not nest", 200,
       R"({"vivo": true, "s": ")" + std::string(5000, '[') + "\"}", true},
      {"a mebibyte of brackets", 200, std::string(kProbeBodyLimit, '['), false},
      {"a mebibyte of braces", 200, std::string(kProbeBodyLimit, '{'), false},
  };
  for (const JudgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A plain expectation lets the later rows run after a failure; the trace above names the row
    // that failed.
    EXPECT_EQ(judge_status_answer(c.status, c.body), c.accepted);
  }
}

// With this profile's own organism id known, an answer that names another
// id is another profile's organism; one that names none counts as before.
TEST(ProbeJudgeTest, AnotherProfilesOrganismIdIsNotOurs) {
  struct Case {
    const char* name;
    std::string body;
    bool accepted;
  } cases[] = {
      {"our id", R"({"vivo": true, "organismo_id": "ZOREL_PROPIO"})", true},
      {"our id alone", R"({"organismo_id": "ZOREL_PROPIO"})", true},
      {"no id", R"({"vivo": true})", true},
      {"an empty id", R"({"vivo": true, "organismo_id": ""})", true},
      {"a null id", R"({"vivo": true, "organismo_id": null})", true},
      {"another id", R"({"vivo": true, "organismo_id": "ZOREL_AJENO"})", false},
      {"another id alone", R"({"organismo_id": "ZOREL_AJENO"})", false},
      {"our id in another letter case", R"({"vivo": true, "organismo_id": "zorel_propio"})", false},
      {"an id that is no text", R"({"vivo": true, "organismo_id": 7})", false},
      {"another id with service zorel", R"({"service": "zorel", "vivo": 1, "organismo_id": "X"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge_status_answer(200, c.body, "ZOREL_PROPIO"), c.accepted);
    // Without an id of our own every organism's answer counts.
    EXPECT_TRUE(judge_status_answer(200, c.body));
  }
}

// ---------------------------------------------------------------------------
// The candidate list.

struct CandidatesCase {
  const char* name;
  // Both ports go in unfiltered, with nullopt for a port that is not named: discovery_candidates
  // itself has to drop reserved ports, ports below the band and a sticky port equal to the
  // preferred one.
  std::optional<long long> preferred;
  std::optional<long long> sticky;
  std::vector<long long> head;  // the list begins with these
  // The band has 100 ports, 9100 to 9199, and two of them are reserved, which leaves 98. Each
  // distinct named port above the band adds one, so 9250 with 9300 gives 100, while 9150 with 9160
  // stays at 98 because the band loop skips ports already listed.
  std::size_t size;
};

TEST(DiscoveryCandidatesTest, OrderAndContent) {
  // 70000 stays in the list on purpose: discovery_candidates checks only the lower bound and the
  // reserved ports, and http_ready is the one that refuses a number beyond 65535.
  const CandidatesCase cases[] = {
      {"nothing named", std::nullopt, std::nullopt, {9100, 9102, 9103}, 98},
      {"preferred and sticky the same", 9150, 9150, {9150, 9100, 9102}, 98},
      {"preferred reserved", 9120, std::nullopt, {9100, 9102, 9103}, 98},
      {"preferred observatory", 9101, std::nullopt, {9100, 9102}, 98},
      {"sticky reserved", std::nullopt, 9120, {9100, 9102}, 98},
      {"preferred below the band", 9099, std::nullopt, {9100, 9102}, 98},
      {"sticky above the band", std::nullopt, 9300, {9300, 9100, 9102, 9103}, 99},
      {"preferred above the band", 9250, std::nullopt, {9250, 9100, 9102}, 99},
      {"preferred beyond TCP ports", 70000, std::nullopt, {70000, 9100}, 99},
      {"both above the band", 9250, 9300, {9250, 9300, 9100, 9102}, 100},
      {"both above the band, the same", 9250, 9250, {9250, 9100}, 99},
      {"both in the band", 9150, 9160, {9150, 9160, 9100, 9102}, 98},
      {"preferred first of the band", 9100, std::nullopt, {9100, 9102, 9103}, 98},
      {"sticky last of the band", 9100, 9199, {9100, 9199, 9102, 9103}, 98},
  };
  for (const CandidatesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<long long> list = discovery_candidates(c.preferred, c.sticky);
    // This has to stop the test when the list is too short, because the next line moves an
    // iterator head.size() steps from the start, and going past the end is undefined.
    ASSERT_GE(list.size(), c.head.size());
    EXPECT_EQ(std::vector<long long>(list.begin(), list.begin() + c.head.size()), c.head);
    EXPECT_EQ(list.size(), c.size);

    // A set drops repeats, so equal sizes prove that no port is listed twice. The counts below
    // then show that the whole band is there, wherever in the list a port stands.
    const std::set<long long> distinct(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), list.size()) << "a port is listed twice";
    EXPECT_EQ(distinct.count(9101), 0u);
    EXPECT_EQ(distinct.count(9120), 0u);
    for (long long port = 9100; port <= 9199; ++port) {
      if (port != 9101 && port != 9120) {
        EXPECT_EQ(distinct.count(port), 1u) << port;
      }
    }
    // After the named ports, the band follows in ascending order.
    std::vector<long long> band;
    // Named ports are left out because they stand at the front, out of numeric order: 9150, 9100,
    // 9102 is a correct start. An empty optional compares unequal to every number, so a port that
    // was not named filters nothing.
    std::copy_if(list.begin(), list.end(), std::back_inserter(band), [&](long long p) {
      return p >= 9100 && p <= 9199 && p != c.preferred && p != c.sticky;
    });
    EXPECT_TRUE(std::is_sorted(band.begin(), band.end()));
  }
}

// ---------------------------------------------------------------------------
// The probe against real peers on ports the system picks (all above the
// band, so the probe may ask them).

// Answers the request with `answer`, ends its sending side and waits for
// the probe to close.
ScriptedPeer::Script canned(std::string answer) {
  // The answer is captured by value because the script runs after canned() has returned. Ending
  // the sending side matters for answers without a length: the probe takes such a body as complete
  // only at the end of the stream, and would otherwise wait until its limit and refuse it. For an
  // answer cut short, the same end makes the probe refuse it at once.
  return [answer](ScriptedPeer::Connection& c) {
    if (c.read_head().empty()) return;
    if (!c.send(answer)) return;
    c.end_sending();
    c.wait_for_close();
  };
}

std::string padded_organism(std::size_t size) {
  // The object takes 14 bytes, so `size` must be at least 14, or resize would cut it. The padding
  // is JSON white space, which leaves the body a valid organism at every larger size: only the
  // body limit can make the probe refuse it.
  std::string body = R"({"vivo": true})";
  body.resize(size, ' ');
  return body;
}

std::string padded_header_block(std::size_t size) {
  // The length of 14 matches the object appended at the end. Each filler line adds 113 bytes (11
  // for the name and separator, 100 letters, 2 for the line end), so the block may pass `size` by
  // up to 112 bytes, plus the blank line. The callers therefore use half and twice the header
  // limit, not the limit itself.
  std::string block = "HTTP/1.1 200 OK\r\nContent-Length: 14\r\n";
  while (block.size() < size) block += "X-Relleno: " + std::string(100, 'a') + "\r\n";
  return block + "\r\n" + R"({"vivo": true})";
}

struct AnswerCase {
  const char* name;
  std::string answer;
  bool accepted;
};

TEST(ProbeHttpTest, JudgesWhatThePeerAnswers) {
  // Chunk sizes are hexadecimal. In the accepted row, 6 covers {"vivo and 8 covers the remaining
  // ": true}, so the object is whole only once both chunks are joined. The size 100001 is 1048577
  // bytes, one more than kProbeBodyLimit, and is refused although few bytes of that chunk are ever
  // sent.
  const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // In the interim row both answers arrive in one send, so bytes of the second may already be in
  // the buffer when the first parser is done. The row passes only if read_final_answer keeps that
  // buffer for the next parser.
  const AnswerCase cases[] = {
      {"organism", http_answer("HTTP/1.1 200 OK", kOrganismBody), true},
      {"body ends where the peer closes", "HTTP/1.1 200 OK\r\n\r\n" + kOrganismBody, true},
      {"HTTP/1.0 without a length", "HTTP/1.0 200 OK\r\n\r\n" + kOrganismBody, true},
      {"chunked", chunked_head + "6\r\n{\"vivo\r\n8\r\n\": true}\r\n0\r\n\r\n", true},
      {"interim 100 before the answer",
       "HTTP/1.1 100 Continue\r\n\r\n" + http_answer("HTTP/1.1 200 OK", kOrganismBody), true},
      {"header block well within the limit", padded_header_block(kProbeHeaderLimit / 2), true},
      {"body exactly at the limit", http_answer("HTTP/1.1 200 OK", padded_organism(kProbeBodyLimit)),
       true},
      {"body to the close exactly at the limit",
       "HTTP/1.1 200 OK\r\n\r\n" + padded_organism(kProbeBodyLimit), true},

      {"404 with an organism body", http_answer("HTTP/1.1 404 Not Found", kOrganismBody), false},
      {"redirect", "HTTP/1.1 302 Found\r\nLocation: /estado\r\nContent-Length: 0\r\n\r\n", false},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", false},
      {"HTML page", http_answer("HTTP/1.1 200 OK", "<html><body>Router</body></html>"), false},
      {"update service", http_answer("HTTP/1.1 200 OK", R"({"ok": true, "service": "zorel-updates"})"),
       false},
      {"not HTTP at all", "SSH-2.0-OpenSSH_9.2p1\r\n", false},
      {"status line only", "HTTP/1.1 200 OK\r\n", false},
      {"body shorter than its length",
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + kOrganismBody, false},
      {"chunk size not a number", chunked_head + "zz\r\n{\"vivo\": true}\r\n0\r\n\r\n", false},
      {"chunk size overflowing", chunked_head + "fffffffffffffffffffff\r\n{\"vivo\": 1}\r\n0\r\n\r\n",
       false},
      {"chunk larger than the limit", chunked_head + "100001\r\n{\"vivo\": 1}", false},
      {"chunked without its last chunk", chunked_head + "e\r\n{\"vivo\": true}\r\n", false},
      {"body over the limit", http_answer("HTTP/1.1 200 OK", padded_organism(kProbeBodyLimit + 1)),
       false},
      {"body to the close over the limit",
       "HTTP/1.1 200 OK\r\n\r\n" + padded_organism(kProbeBodyLimit + 1), false},
      {"header block over the limit", padded_header_block(2 * kProbeHeaderLimit), false},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = ScriptedPeer::listen(canned(c.answer));
    ASSERT_TRUE(peer);
    // Comparing with a filled optional demands a real verdict: an empty result fails the refused
    // rows too, where a plain "not true" would let it through.
    EXPECT_EQ(http_ready_within(peer->port(), milliseconds(2000)), std::optional<bool>(c.accepted));
    // A probe that followed a redirect or retried would have connected again.
    EXPECT_EQ(peer->connections(), 1);
  }
}

// Redirects are not followed: a redirect is not a success status, even when
// its target would answer as an organism.
TEST(ProbeHttpTest, DoesNotFollowARedirectToItself) {
  // These are atomic because the script runs while http_ready blocks this thread, so two threads
  // use them. They are declared before the peer, and so destroyed after it, because the script
  // holds references to them.
  std::atomic<int> served{0};
  std::atomic<long long> own_port{0};
  auto peer = ScriptedPeer::listen([&](ScriptedPeer::Connection& c) {
    if (c.read_head().empty()) return;
    // Only the first connection gets the redirect; a second one would get an organism. A probe
    // that followed the redirect would thus return true as well as connect twice, and both checks
    // below would fail.
    const std::string answer =
        served++ == 0 ? "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.1:" +
                            std::to_string(own_port.load()) +
                            "/estado\r\nContent-Length: 0\r\n\r\n"
                      : http_answer("HTTP/1.1 200 OK", kOrganismBody);
    if (c.send(answer)) c.wait_for_close();
  });
  ASSERT_TRUE(peer);
  // The port is known only once the peer listens, so the script reads it at answer time. It must
  // be stored before http_ready connects, or the redirect would point to port 0.
  own_port = peer->port();
  EXPECT_FALSE(http_ready(peer->port(), milliseconds(2000)));
  EXPECT_EQ(peer->connections(), 1);
}

TEST(ProbeHttpTest, SendsThePlainRequestOfTheLauncher) {
  auto peer = ScriptedPeer::listen(organism_script());
  ASSERT_TRUE(peer);
  ASSERT_TRUE(http_ready(peer->port(), milliseconds(2000)));
  const std::vector<std::string> requests = peer->requests();
  // This must stop the test when no request was recorded, since requests[0] is read next. `rest`
  // is only a view into that string, so `requests` has to outlive the loop.
  ASSERT_EQ(requests.size(), 1u);

  std::vector<std::string> lines;
  std::string_view rest = requests[0];
  // Each round takes one line and steps over its two line-end bytes. The loop ends at the blank
  // line that closes the header block, where `end` is 0, or when no line end is left.
  for (std::size_t end; (end = rest.find("\r\n")) != std::string_view::npos && end > 0;
       rest.remove_prefix(end + 2)) {
    lines.emplace_back(rest.substr(0, end));
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "GET /estado HTTP/1.1");
  std::map<std::string, std::string> fields;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    ASSERT_NE(colon, std::string::npos) << lines[i];
    std::string name = lines[i].substr(0, colon);
    // Field names are case-insensitive in HTTP, so they are lowered before they serve as keys. The
    // unsigned parameter is needed because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    // The value starts at the first character after the colon that is not a space. A field with an
    // empty value would make substr throw, so this parsing relies on each field having one.
    fields[name] = lines[i].substr(lines[i].find_first_not_of(' ', colon + 1));
  }
  EXPECT_EQ(fields["host"], "127.0.0.1:" + std::to_string(peer->port()));
  EXPECT_EQ(fields["user-agent"], "ZOREL-launcher");
  EXPECT_EQ(fields["connection"], "close");
  // Absence is checked with count, because operator[] would insert an empty entry. For the three
  // fields above that does no harm: a missing one reads as empty text and fails its comparison.
  EXPECT_EQ(fields.count("accept-encoding"), 0u);
  EXPECT_EQ(fields.count("content-length"), 0u);
}

TEST(ProbeHttpTest, ClosesTheConnectionWhateverTheAnswer) {
  // The peer keeps its side open; only the probe can end the connection.
  const AnswerCase cases[] = {
      {"organism", http_answer("HTTP/1.1 200 OK", kOrganismBody), true},
      {"not found", http_answer("HTTP/1.1 404 Not Found", kOrganismBody), false},
      {"garbage", "garbage\r\n\r\n", false},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = ScriptedPeer::listen([answer = c.answer](ScriptedPeer::Connection& conn) {
      conn.read_head();
      if (conn.send(answer)) conn.wait_for_close();
    });
    ASSERT_TRUE(peer);
    EXPECT_EQ(http_ready(peer->port(), milliseconds(2000)), c.accepted);
    // The peer notices the close on its own time, possibly after http_ready has returned, so the
    // count is awaited and not read once.
    EXPECT_TRUE(eventually([&] { return peer->closes_seen() == 1; }, std::chrono::seconds(10), milliseconds(5)));
  }
}

// A body of an organism's object followed by white space that never ends:
// a probe that read on would take it for an organism at the peer's close.
TEST(ProbeHttpTest, StopsReadingAnEndlessBody) {
  // A bound far above the probe's limit of one mebibyte, so that a probe that never stops still
  // meets an end: 4096 pieces of 64 KiB. The script then finishes the answer properly, which would
  // make such a probe report true and fail the test.
  constexpr std::size_t kPeerGivesUpAfter = 256u * 1024 * 1024;
  const std::string heads[] = {
      "HTTP/1.1 200 OK\r\n\r\n{\"vivo\": true}",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
  };
  for (const std::string& head : heads) {
    SCOPED_TRACE(head);
    const bool chunked = head.find("chunked") != std::string::npos;
    auto peer = ScriptedPeer::listen([&head, chunked](ScriptedPeer::Connection& c) {
      c.read_head();
      if (!c.send(head)) return;
      if (chunked && !c.send("e\r\n{\"vivo\": true}\r\n")) return;
      const std::string spaces(64 * 1024, ' ');
      // 10000 in hexadecimal is 65536, the 64 KiB of `spaces`. With the 14 bytes of the object
      // already counted, the sixteenth piece takes the body past the limit, in the chunked form as
      // in the plain one.
      const std::string piece = chunked ? "10000\r\n" + spaces + "\r\n" : spaces;
      for (std::size_t sent = 0; sent < kPeerGivesUpAfter; sent += spaces.size()) {
        // Once the probe has closed, sending fails sooner or later, and the script ends there
        // without going on to its 256 MiB.
        if (!c.send(piece)) return;
      }
      if (chunked) c.send("0\r\n\r\n");
    });
    ASSERT_TRUE(peer);
    EXPECT_EQ(http_ready_within(peer->port(), milliseconds(2000), milliseconds(60000)), std::optional<bool>(false));
  }
}

// The limit bounds each wait for data, not the whole answer.
TEST(ProbeHttpTest, WaitsForEachPieceOfADrippedAnswer) {
  struct DripCase {
    const char* name;
    std::string before;
    std::string dripped;
    std::string after;
    // The pause before each dripped byte, the first one included. The verdict depends on this
    // against `timeout`, not on the sum: 14 body bytes at 60 ms take 840 ms, more than the 500 ms
    // limit, and still pass because every single wait is far shorter. At 700 ms against 200 ms the
    // first wait already fails.
    milliseconds gap;
    milliseconds timeout;
    bool accepted;
  };
  const std::string answer = http_answer("HTTP/1.1 200 OK", R"({"vivo": true})");
  // Adding 4 steps over the blank-line sequence, so the head keeps it and the body starts at its
  // first byte.
  const std::size_t body_start = answer.find("\r\n\r\n") + 4;
  const std::string head = answer.substr(0, body_start);
  const std::string body = answer.substr(body_start);
  // In time, the whole answer still takes longer than the limit.
  const DripCase cases[] = {
      {"body, each byte in time", head, body, "", milliseconds(60), milliseconds(500), true},
      {"header, each byte in time", "", head, body, milliseconds(10), milliseconds(500), true},
      {"body, slower than the limit", head, body, "", milliseconds(700), milliseconds(200), false},
  };
  for (const DripCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = ScriptedPeer::listen([&c](ScriptedPeer::Connection& conn) {
      conn.read_head();
      if (!c.before.empty() && !conn.send(c.before)) return;
      for (char byte : c.dripped) {
        if (!conn.pause(c.gap) || !conn.send(std::string(1, byte))) return;
      }
      if (!c.after.empty() && !conn.send(c.after)) return;
      // The connection stays open after the last byte, so the probe has to recognise the end of
      // the answer by itself and not by a close.
      conn.wait_for_close();
    });
    ASSERT_TRUE(peer);
    EXPECT_EQ(http_ready_within(peer->port(), c.timeout), std::optional<bool>(c.accepted));
  }
}

TEST(ProbeHttpTest, HostilePeersAreNotOrganisms) {
  for (const NamedScript& c : hostile_scripts()) {
    SCOPED_TRACE(c.name);
    auto peer = ScriptedPeer::listen(c.script);
    ASSERT_TRUE(peer);
    // The limit applies to each wait, so a peer that sends now and then can hold the probe much
    // longer than 200 ms. An empty optional differs from false, so a row without a verdict fails.
    EXPECT_EQ(http_ready_within(peer->port(), milliseconds(200)), std::optional<bool>(false));
  }
}

// A port nobody listens on: one the system handed out and took back.
long long closed_port() {
  // The port number is copied into the result before `peer` is destroyed on return. A result of 0
  // means that no peer could listen. Callers must assert against it, because the probes refuse
  // port 0 without connecting and their tests would pass without testing anything.
  auto peer = ScriptedPeer::listen([](ScriptedPeer::Connection&) {});
  return peer ? peer->port() : 0;
}

TEST(ProbeHttpTest, ClosedPortIsNoOrganism) {
  const long long port = closed_port();
  ASSERT_NE(port, 0);
  EXPECT_FALSE(http_ready(port, milliseconds(200)));
}

// Below the band nothing is asked, and a port beyond 65535 must not wrap
// around to a real one (70000 would become 4464 in sixteen bits).
TEST(ProbeHttpTest, PortsOutsideTheBandAreNeverAsked) {
  struct OutsideCase {
    long long port;
    // The port where a wrongly admitted request would arrive, or 0 when no peer is started for the
    // row.
    unsigned short listen_on;
  };
  const OutsideCase cases[] = {{9099, 9099}, {70000, 70000 - 65536}, {-1, 0}, {0, 0}};
  for (const OutsideCase& c : cases) {
    SCOPED_TRACE(c.port);
    // Listening may fail when another program holds the port. The row then checks the verdict
    // alone, without the connection count.
    auto peer = c.listen_on ? ScriptedPeer::listen(organism_script(), c.listen_on) : nullptr;
    EXPECT_FALSE(http_ready(c.port, milliseconds(200)));
    if (peer) {
      // The verdict could be false for other reasons, such as a failed connect; a count of zero on
      // a peer that would have answered as an organism shows that nothing was asked.
      EXPECT_EQ(peer->connections(), 0);
    }
  }
}

// ---------------------------------------------------------------------------
// The bare connect test.

TEST(PortOpenTest, ListeningPortIsOpenAndTheConnectionEndsAtOnce) {
  auto peer = ScriptedPeer::listen([](ScriptedPeer::Connection& c) { c.wait_for_close(); });
  ASSERT_TRUE(peer);
  EXPECT_TRUE(port_open("127.0.0.1", peer->port(), milliseconds(1000)));
  EXPECT_TRUE(eventually([&] { return peer->closes_seen() == 1; }, std::chrono::seconds(10), milliseconds(5)));
  // Read after the close has been seen, when nothing more can arrive on that connection: port_open
  // connected and left without sending a request.
  EXPECT_TRUE(peer->requests().empty());
}

TEST(PortOpenTest, NameTriesEachAddress) {
  // "localhost" may name ::1 before 127.0.0.1, where only the latter listens.
  auto peer = ScriptedPeer::listen([](ScriptedPeer::Connection& c) { c.wait_for_close(); });
  ASSERT_TRUE(peer);
  // A name makes port_open resolve it and try the addresses in turn, each with the full limit,
  // until one connects. A refusal on the first address must not end the search.
  EXPECT_TRUE(port_open("localhost", peer->port(), milliseconds(1000)));
}

TEST(PortOpenTest, ClosedOrImpossiblePortIsNotOpen) {
  const long long port = closed_port();
  ASSERT_NE(port, 0);
  EXPECT_FALSE(port_open("127.0.0.1", port, milliseconds(200)));
  EXPECT_FALSE(port_open("127.0.0.1", 0, milliseconds(200)));
  EXPECT_FALSE(port_open("127.0.0.1", -1, milliseconds(200)));

  // 70000 cut to sixteen bits is 4464, so a peer there would catch a port that wrapped. If 4464 is
  // taken, `wrapped` is null and only the verdict is checked.
  auto wrapped = ScriptedPeer::listen([](ScriptedPeer::Connection&) {}, 70000 - 65536);
  EXPECT_FALSE(port_open("127.0.0.1", 70000, milliseconds(200)));
  if (wrapped) {
    EXPECT_EQ(wrapped->connections(), 0);
  }
}

}  // namespace
}  // namespace zorel
