/*
 * Checks the wire format end to end. A command is a MessageEnvelope encoded as compact JSON and
 * then as Base64, with the type byte '1' in front and a zero byte at the end to form a payload; a
 * frame puts a 4-byte length, low byte first, before the payload. parsePayload reverses these
 * steps and logs the decoded JSON with the caller's location, cutting long text through
 * loggedText. FrameReader cuts a byte stream back into bodies, using header and body buffers from
 * a ClientBufferPool, either through feed or through prepare and commit for vectored reads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/LoggedText.h"
#include "core/OLog.h"
#include "tests/support/TempFolder.h"
#include "wire/Base64.h"
#include "wire/Framing.h"
#include "wire/MessageEnvelope.h"
#include "wire/Payload.h"

namespace {

Asio_Buffer bufferOf(const std::string& bytes) {
  // The sized constructor sets both size and capacity to the byte count, so parsePayload sees
  // exactly these bytes and no trailing zeros.
  Asio_Buffer buffer(static_cast<std::int32_t>(bytes.size()));
  std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return buffer;
}

// "1" + Base64(json) + zero byte.
std::string payloadOf(const std::string& json) {
  std::string base64;
  base64Encode(json, base64);
  // The terminator is built with std::string(1, '\0') because a "\0" literal would add nothing
  // when concatenated.
  return "1" + base64 + std::string(1, '\0');
}

}  // namespace

TEST(Base64, EncodesWithPaddingToAMultipleOfFour) {
  // Inputs of one to five bytes cover zero, one and two padding characters. The last case is built
  // with an explicit length of 3 so that its zero byte is kept.
  const std::pair<std::string, std::string> cases[] = {
      {"f", "Zg=="},       {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {std::string("\xff\xfe\0", 3), "//4A"},
  };
  for (const auto& [bytes, text] : cases) {
    std::string encoded;
    EXPECT_TRUE(base64Encode(bytes, encoded));
    EXPECT_EQ(encoded, text);
    std::string decoded;
    EXPECT_TRUE(base64Decode(text, decoded)) << text;
    EXPECT_EQ(decoded, bytes);
  }
  // Encoding nothing counts as a failure and still clears the previous output.
  std::string encoded = "stale";
  EXPECT_FALSE(base64Encode("", encoded)) << "empty input gives an empty text: failure";
  EXPECT_TRUE(encoded.empty());
}

TEST(Base64, DecodingIsStrict) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Decoding accepts only the standard alphabet in whole groups of four, with padding only at the
  // end. Any failure leaves the output empty, while empty text is a valid encoding of zero bytes.
  const Case cases[] = {
      {"", true},          // zero bytes
      {"Zm9v", true},
      {"Zg==", true},
      {"Zm8=", true},
      {"Zg=", false},      // not a multiple of 4
      {"Zm9", false},      // below 4
      {"Zm9vY", false},
      {"Zm9v\nYmFy", false},  // line break
      {"Zm9v YmE=", false},   // space
      {"Zm=v", false},     // padding inside
      {"Z===", false},     // three padding characters
      {"====", false},
      {"Zm9-", false},     // URL-safe alphabet is not ours
      {"Zm9_", false},
  };
  for (const auto& c : cases) {
    const std::string_view text(c.text);
    std::string bytes = "stale";
    EXPECT_EQ(base64Decode(text, bytes), c.ok) << '"' << c.text << '"';
    if (!c.ok) {
      EXPECT_TRUE(bytes.empty());
    }
  }
  std::string bytes;
  // The string_view is given a length of 8 so the embedded zero byte is part of the text and does
  // not end it.
  EXPECT_FALSE(base64Decode(std::string_view("Zm9v\0Zm9", 8), bytes)) << "a zero byte is outside the alphabet";
}

TEST(MessageEnvelope, EncodesCompactSortedJsonWithStringParams) {
  MessageEnvelope envelope;
  envelope.msgType = 16;
  envelope.params["userName"] = "张三";
  envelope.params["a"] = "x\"y";
  envelope.params["Z"] = "";
  std::string json;
  ASSERT_TRUE(encodeEnvelope(envelope, json));
  EXPECT_EQ(json,
            "{\"TimeSep\":0,\"appId\":1,\"clientType\":2,\"msgType\":16,"
            "\"params\":{\"Z\":\"\",\"a\":\"x\\\"y\",\"userName\":\"\\u5f20\\u4e09\"},\"version\":1}\n");

  MessageEnvelope decoded;
  ASSERT_TRUE(decodeEnvelope(json, decoded));
  EXPECT_EQ(decoded.params, envelope.params) << "texts come back unchanged, UTF-8 included";
  EXPECT_EQ(decoded.msgType, 16);
}

// Decoding fills a missing member with 0, which is why version reads 0 here although the encoder
// writes 1. Numbers, booleans and null inside params become text, null as the empty string, and a
// param with an empty key is dropped. A nested value, a params that is not an object, a quoted
// number, a number past 32 bits, a root that is not an object, cut-off JSON and empty text all
// fail.
TEST(MessageEnvelope, DecodesMissingMembersAsZeroAndScalarParamsAsText) {
  struct Case {
    const char* json;
    bool ok;
    std::int32_t clientType;
    std::map<std::string, std::string> params;
  };
  const Case cases[] = {
      {R"({"clientType":2,"msgType":3,"params":{"n":5,"b":true,"f":false,"z":null,"s":"t"}})", true, 2,
       {{"n", "5"}, {"b", "true"}, {"f", "false"}, {"z", ""}, {"s", "t"}}},
      {R"({"clientType":2,"params":{"r":1.5,"neg":-7}})", true, 2, {{"r", "1.5"}, {"neg", "-7"}}},
      {R"({"msgType":3})", true, 0, {}},                           // no clientType, no params
      {R"({"clientType":2,"params":{"":"dropped","k":"v"}})", true, 2, {{"k", "v"}}},
      {"/* note */ {\"clientType\":2} // trailing", true, 2, {}},  // comments allowed
      {R"({"clientType":2,"params":{"o":{"x":"1"}}})", false, 0, {}},  // nested object
      {R"({"clientType":2,"params":{"a":[1]}})", false, 0, {}},      // array
      {R"({"clientType":2,"params":7})", false, 0, {}},              // params not an object
      {R"({"clientType":"2"})", false, 0, {}},                       // not a number
      {R"({"msgType":99999999999})", false, 0, {}},                   // beyond 32 bits
      {R"([1,2])", false, 0, {}},
      {R"({"clientType":2,)", false, 0, {}},
      {"", false, 0, {}},
  };
  for (const auto& c : cases) {
    MessageEnvelope envelope;
    EXPECT_EQ(decodeEnvelope(c.json, envelope), c.ok) << c.json;
    if (!c.ok) continue;
    EXPECT_EQ(envelope.clientType, c.clientType) << c.json;
    EXPECT_EQ(envelope.params, c.params) << c.json;
    EXPECT_EQ(envelope.version, 0) << "a missing member reads as 0";
  }
}

TEST(Payload, FrameHoldsTypeByteBase64AndTerminator) {
  // Values of 0 to 3 characters and one of 1000 change the JSON length step by step, so the Base64
  // text ends with different amounts of padding.
  for (const std::string& value : std::vector<std::string>{"", "a", "ab", "abc", std::string(1000, 'q')}) {
    MessageEnvelope envelope;
    envelope.msgType = 2;
    envelope.params["userName"] = value;
    std::string json;
    ASSERT_TRUE(encodeEnvelope(envelope, json));
    std::string base64;
    ASSERT_TRUE(base64Encode(json, base64));

    Asio_Buffer frameBuffer;
    ASSERT_TRUE(buildFrame(envelope, frameBuffer));
    // A frame is the 4-byte length, the type byte, the Base64 text and the zero byte, hence the
    // Base64 size plus 6. The length field counts only the type byte, the text and the terminator,
    // so it is the Base64 size plus 2.
    ASSERT_EQ(frameBuffer.size(), static_cast<std::int32_t>(base64.size()) + 6);
    EXPECT_EQ(mc::frame::readLength(frameBuffer.data()), static_cast<std::int32_t>(base64.size()) + 2);
    EXPECT_EQ(frameBuffer.data()[4], '1');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frameBuffer.data()) + 5, base64.size()), base64);
    EXPECT_EQ(frameBuffer.data()[frameBuffer.size() - 1], 0);

    Asio_Buffer payloadBuffer;
    ASSERT_TRUE(buildPayload(envelope, payloadBuffer));
    // The payload is the frame without its 4-byte length, byte for byte.
    ASSERT_EQ(payloadBuffer.size() + 4, frameBuffer.size());
    EXPECT_EQ(std::memcmp(payloadBuffer.data(), frameBuffer.data() + 4, payloadBuffer.size()), 0);

    MessageEnvelope back;
    ASSERT_TRUE(parsePayload(payloadBuffer, back));
    EXPECT_EQ(back.params, envelope.params);
    EXPECT_EQ(back.clientType, 2);
    // clientType 2 and version 1 come back from what the encoder wrote, since the envelope set
    // neither.
    EXPECT_EQ(back.version, 1);
  }
}

TEST(Payload, RefusesToBuildAFrameBeyondTheReceiveLimit) {
  MessageEnvelope envelope;
  // 400000 bytes become about 533000 Base64 characters, more than the 512000-byte frame length
  // that FrameReader accepts. Both builders therefore refuse and leave the buffer empty.
  envelope.params["big"] = std::string(400000, 'x');  // about 533 000 Base64 characters
  Asio_Buffer buffer;
  EXPECT_FALSE(buildFrame(envelope, buffer));
  EXPECT_FALSE(buildPayload(envelope, buffer));
  EXPECT_EQ(buffer.size(), 0);
}

TEST(Payload, DropsMalformedBodies) {
  const std::string good = R"({"clientType":2,"msgType":14,"params":{"nodeId":"7","active":"1"}})";
  std::string badEnding = payloadOf(good);
  // The zero terminator is overwritten, so the body no longer ends in zero.
  badEnding.back() = 'A';
  std::string base64WithBreak;
  base64Encode(good, base64WithBreak);
  // A newline inside the Base64 text, which strict decoding rejects.
  base64WithBreak.insert(8, "\n");
  struct Case {
    const char* name;
    std::string body;
    bool ok;
  };
  // Only type byte '1' is accepted. Text after the first zero byte is ignored, so the final case
  // still parses as the good command. Empty Base64 decodes to empty JSON, which fails like any
  // malformed JSON.
  const Case cases[] = {
      {"well formed", payloadOf(good), true},
      {"last byte not zero", badEnding, false},
      {"type byte 0", "0" + payloadOf(good).substr(1), false},
      {"type byte 2", "2" + payloadOf(good).substr(1), false},
      {"line break in Base64", "1" + base64WithBreak + std::string(1, '\0'), false},
      {"Base64 not a multiple of 4", "1Zm9" + std::string(1, '\0'), false},
      {"JSON malformed", payloadOf("{\"clientType\":"), false},
      {"nested param", payloadOf(R"({"params":{"x":{}}})"), false},
      {"empty Base64 decodes to empty JSON", std::string("1\0", 2), false},
      {"only a zero byte", std::string(1, '\0'), false},
      {"text ends at the first zero byte", payloadOf(good) + "garbage" + std::string(1, '\0'), true},
  };
  for (const auto& c : cases) {
    MessageEnvelope envelope;
    EXPECT_EQ(parsePayload(bufferOf(c.body), envelope), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(envelope.param("nodeId"), "7") << c.name;
    }
  }
  // An empty buffer, which has no terminator at all, fails too.
  Asio_Buffer empty;
  MessageEnvelope envelope;
  EXPECT_FALSE(parsePayload(empty, envelope));
}

TEST(Payload, LogsTheDecodedJsonWithTheCallersLocation) {
  mc::test::TempFolder temp;
  // The log is written to the Log folder under the temporary path, which is where it is read back
  // below.
  OLog::install(std::make_unique<OLog>("wire.txt", temp.path()));
  const std::string json = R"({"clientType":2,"msgType":77})";
  MessageEnvelope envelope;
  // Points at the next line, the parsePayload call, whose file and line must appear in the log.
  const unsigned line = __LINE__ + 1;
  EXPECT_TRUE(parsePayload(bufferOf(payloadOf(json)), envelope));
  // JSON that does not parse is still logged before the command is dropped, while a body whose
  // Base64 fails is never logged.
  EXPECT_FALSE(parsePayload(bufferOf(payloadOf("{broken")), envelope)) << "logged, then dropped";
  EXPECT_FALSE(parsePayload(bufferOf("1Zm9" + std::string(1, '\0')), envelope)) << "not logged";
  OLog::install(nullptr);

  const std::string log = mc::test::readFile(temp.path() + "/Log/wire.txt");
  EXPECT_NE(log.find("接收到 ENCODRTYPE_BASE64 命令 data:" + json), std::string::npos) << log;
  EXPECT_NE(log.find("WireTest.cpp:" + std::to_string(line)), std::string::npos) << log;
  EXPECT_NE(log.find("data:{broken"), std::string::npos);
  EXPECT_EQ(log.find("data:foo"), std::string::npos);
}

// A command may be up to 384 KB of JSON: its log line carries only the start
// and the whole length, so the log cannot fill the disk by itself.
TEST(Payload, LogsOnlyTheStartOfALongCommand) {
  mc::test::TempFolder temp;
  OLog::install(std::make_unique<OLog>("wire.txt", temp.path()));
  std::string names;
  while (names.size() < 300'000) names += "摄像头;";
  // Each repetition adds 10 bytes (three three-byte characters and a semicolon), so the names pass
  // 300000 bytes and the JSON is longer still.
  const std::string json = R"({"clientType":2,"msgType":4,"params":{"cameraNameList":")" + names + R"("}})";
  MessageEnvelope envelope;
  EXPECT_TRUE(parsePayload(bufferOf(payloadOf(json)), envelope));
  OLog::install(nullptr);

  const std::string log = mc::test::readFile(temp.path() + "/Log/wire.txt");
  // The whole log stays under kLoggedTextBytes plus 300 bytes for the prefix and location. The
  // line begins with the JSON's first 40 bytes and ends with its full length.
  EXPECT_LT(log.size(), mc::kLoggedTextBytes + 300);
  EXPECT_NE(log.find("data:" + json.substr(0, 40)), std::string::npos) << log.substr(0, 200);
  EXPECT_NE(log.find("...(" + std::to_string(json.size()) + " bytes)"), std::string::npos);
  // Only the log is cut: the parsed param holds all the names.
  EXPECT_EQ(envelope.param("cameraNameList"), names) << "the command itself is whole";
}

// loggedText keeps text up to the limit unchanged. Past the limit it keeps at most that many
// bytes, backed off to the start of a UTF-8 character, then adds the total length. "ab" plus three
// 3-byte characters is 11 bytes: a limit of 4 would split 摄, so only ab is kept, while 5 fits ab
// and 摄 exactly.
TEST(LoggedText, CutsBeforeAUtf8CharacterAndTellsTheLength) {
  EXPECT_EQ(mc::loggedText("short", 10), "short");
  EXPECT_EQ(mc::loggedText("0123456789", 10), "0123456789");
  EXPECT_EQ(mc::loggedText("0123456789A", 10), "0123456789...(11 bytes)");
  // "ab" and then three-byte characters: a cut at 4 falls inside the second.
  EXPECT_EQ(mc::loggedText("ab摄像头", 4), "ab...(11 bytes)");
  EXPECT_EQ(mc::loggedText("ab摄像头", 5), "ab摄...(11 bytes)");
}

// ---- the frame reader ---------------------------------------------------

namespace {

// pools is declared before reader, and members are initialised in declaration order, so the
// reader's buffer sources find an initialised ClientBufferPool. bodies holds a copy of each
// delivered body.
struct ReaderFixture {
  std::shared_ptr<ClientBufferPool> pools = [] {
    auto p = ClientBufferPool::create();
    p->init();
    return p;
  }();
  // The first source gives the 4-byte header buffers, the second the body buffers.
  FrameReader reader{[this] { return pools->getHeaderBuffer(); }, [this] { return pools->getBuffer(); }};
  std::vector<std::vector<std::uint8_t>> bodies;

  // Feeds the bytes in slices of chunk bytes, the default SIZE_MAX meaning a single slice, and
  // stops at the first result other than NeedMore. With no bytes it returns NeedMore without
  // calling the reader.
  FrameReader::Result feed(const std::vector<std::uint8_t>& bytes, std::size_t chunk = SIZE_MAX) {
    FrameReader::Result result = FrameReader::Result::NeedMore;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      const std::size_t size = std::min(chunk, bytes.size() - at);
      result = reader.feed(bytes.data() + at, size, [this](BufferPtr body) {
        bodies.emplace_back(body->data(), body->data() + body->size());
      });
      if (result != FrameReader::Result::NeedMore) break;
    }
    return result;
  }
};

// Writes the length low byte first, as the reader expects. Negative lengths come out in two's
// complement, so -1 becomes four 0xFF bytes.
std::vector<std::uint8_t> header(std::int32_t length) {
  const auto v = static_cast<std::uint32_t>(length);
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

}  // namespace

// A length from 4 to 512000 yields one body of exactly that many bytes. 3, 512001, 0, -1 and
// INT32_MIN end in BadLength with the length kept in lastLength, and the reader then refuses any
// further byte.
TEST(FrameReader, AcceptsLengthsFromFourTo512000Only) {
  struct Case {
    std::int32_t length;
    bool accepted;
  };
  const Case cases[] = {{3, false}, {4, true},    {5, true},       {512000, true},
                        {512001, false}, {0, false}, {-1, false}, {INT32_MIN, false}};
  for (const auto& c : cases) {
    ReaderFixture fixture;
    auto bytes = header(c.length);
    // Body bytes are sent only for lengths that should be accepted; a rejected header has to fail
    // on its own.
    if (c.accepted)
      for (std::int32_t i = 0; i < c.length; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
    const auto result = fixture.feed(bytes);
    if (c.accepted) {
      // After a complete frame the reader is back to waiting for a header, which reads as
      // NeedMore.
      EXPECT_EQ(result, FrameReader::Result::NeedMore) << c.length;
      ASSERT_EQ(fixture.bodies.size(), 1u) << c.length;
      ASSERT_EQ(fixture.bodies[0].size(), static_cast<std::size_t>(c.length));
      EXPECT_TRUE(std::equal(fixture.bodies[0].begin(), fixture.bodies[0].end(), bytes.begin() + 4));
    } else {
      EXPECT_EQ(result, FrameReader::Result::BadLength) << c.length;
      EXPECT_EQ(fixture.reader.lastLength(), c.length);
      EXPECT_TRUE(fixture.bodies.empty());
      std::uint8_t more = 0;
      // The null callback is never reached, because a reader in BadLength delivers nothing.
      EXPECT_EQ(fixture.reader.feed(&more, 1, nullptr), FrameReader::Result::BadLength) << "stays unusable";
    }
  }
}

// Five frames of 4 to 4096 bytes must give the same bodies and leave the reader between frames,
// whether fed one byte at a time, in odd slices that cut headers and bodies at different places,
// or whole.
TEST(FrameReader, ReassemblesFramesSplitAnywhere) {
  std::vector<std::uint8_t> stream;
  std::vector<std::vector<std::uint8_t>> expected;
  for (int n : {4, 9, 300, 4, 4096}) {
    std::vector<std::uint8_t> body(static_cast<std::size_t>(n));
    // n + i is truncated to a byte, so the 4096-byte body wraps round.
    for (int i = 0; i < n; ++i) body[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n + i);
    const auto h = header(n);
    stream.insert(stream.end(), h.begin(), h.end());
    stream.insert(stream.end(), body.begin(), body.end());
    expected.push_back(body);
  }
  for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(5), std::size_t(301), stream.size()}) {
    ReaderFixture fixture;
    EXPECT_EQ(fixture.feed(stream, chunk), FrameReader::Result::NeedMore);
    EXPECT_EQ(fixture.bodies, expected) << "chunk " << chunk;
    EXPECT_TRUE(fixture.reader.readingHeader());
  }
}

namespace {

// Reads `stream` as a socket reader does with vectored reads: each read of at
// most `chunk` bytes fills the prepared region and then the following header's.
FrameReader::Result readVectored(ReaderFixture& fixture, const std::vector<std::uint8_t>& stream, std::size_t chunk) {
  // prepare gives the region for the current header or body; size 0 means the reader has a result
  // waiting, which commit(0) reports. prepareFollowingHeader adds room for the next frame's
  // header, so one read of up to chunk bytes can fill the end of a body and the next header
  // together. commit then takes the byte count across both regions.
  std::size_t at = 0;
  for (;;) {
    const FrameReader::Region region = fixture.reader.prepare();
    if (region.size == 0) {
      BufferPtr none;
      return fixture.reader.commit(0, none);
    }
    if (at == stream.size()) return FrameReader::Result::NeedMore;
    const FrameReader::Region following = fixture.reader.prepareFollowingHeader();
    std::size_t count = 0;
    for (const FrameReader::Region& part : {region, following}) {
      // take is limited by the region, the room left in the chunk and the bytes left in the
      // stream, so a region may get nothing.
      const std::size_t take = std::min({part.size, chunk - count, stream.size() - at});
      if (take > 0) std::memcpy(part.data, stream.data() + at, take);
      at += take;
      count += take;
    }
    BufferPtr body;
    const FrameReader::Result result = fixture.reader.commit(count, body);
    // A Body is recorded and reading goes on, and NeedMore goes on too; any other result ends the
    // stream.
    if (result == FrameReader::Result::Body) fixture.bodies.emplace_back(body->data(), body->data() + body->size());
    else if (result != FrameReader::Result::NeedMore) return result;
  }
}

}  // namespace

// One read may end a body and begin (or complete) the next frame's header.
TEST(FrameReader, VectoredReadsTakeABodysEndAndTheNextHeaderTogether) {
  std::vector<std::uint8_t> stream;
  std::vector<std::vector<std::uint8_t>> expected;
  for (int n : {4, 9, 300, 4, 4096, 5}) {
    std::vector<std::uint8_t> body(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) body[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n * 3 + i);
    const auto h = header(n);
    stream.insert(stream.end(), h.begin(), h.end());
    stream.insert(stream.end(), body.begin(), body.end());
    expected.push_back(body);
  }
  // 4100 can take the whole 4096-byte body and the next 4-byte header in one read, while 302 ends
  // two bytes into a header.
  for (std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(13), std::size_t(302),
                            std::size_t(4100), stream.size()}) {
    ReaderFixture fixture;
    EXPECT_EQ(readVectored(fixture, stream, chunk), FrameReader::Result::NeedMore) << "chunk " << chunk;
    EXPECT_EQ(fixture.bodies, expected) << "chunk " << chunk;
    EXPECT_TRUE(fixture.reader.readingHeader());
  }

  // A following header read together with its body's end is judged like any:
  // the body before it is delivered, then the stream stops.
  struct Case {
    std::int32_t length;
    FrameReader::Result result;
    bool withoutBuffers;
  };
  // A 6-byte frame is read together with the next header. Lengths 512001 and 3 are rejected as
  // BadLength, and a legal 8 meets a released pool and ends in NoBuffer. In each case the 6-byte
  // body is delivered first, prepare then offers 0 bytes, and commit(0) reports the verdict on the
  // following header.
  for (const Case& c : {Case{512001, FrameReader::Result::BadLength, false}, Case{3, FrameReader::Result::BadLength, false},
                        Case{8, FrameReader::Result::NoBuffer, true}}) {
    ReaderFixture fixture;
    std::vector<std::uint8_t> bytes = header(6);
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6});
    const auto next = header(c.length);
    bytes.insert(bytes.end(), next.begin(), next.end());
    ASSERT_EQ(fixture.reader.prepare().size, 4u);
    std::memcpy(fixture.reader.prepare().data, bytes.data(), 4);
    BufferPtr body;
    // The first 4 bytes are only the header, so no body is ready yet.
    ASSERT_EQ(fixture.reader.commit(4, body), FrameReader::Result::NeedMore);
    // The pools are released only after the first header was committed, so the 6-byte body can
    // still be read and only the following frame lacks a buffer.
    if (c.withoutBuffers) fixture.pools->release();
    const FrameReader::Region region = fixture.reader.prepare();
    const FrameReader::Region following = fixture.reader.prepareFollowingHeader();
    ASSERT_EQ(region.size, 6u);
    ASSERT_EQ(following.size, 4u);
    std::memcpy(region.data, bytes.data() + 4, 6);
    std::memcpy(following.data, bytes.data() + 10, 4);
    ASSERT_EQ(fixture.reader.commit(10, body), FrameReader::Result::Body) << c.length;
    EXPECT_EQ(std::vector<std::uint8_t>(body->data(), body->data() + body->size()),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(fixture.reader.prepare().size, 0u) << c.length;
    EXPECT_EQ(fixture.reader.commit(0, body), c.result) << c.length;
  }
}

// With the pools released before any byte arrives, the reader has no buffer for the frame and
// reports NoBuffer without delivering anything.
TEST(FrameReader, StopsWithoutBuffersAndStartsOverAfterReset) {
  ReaderFixture fixture;
  auto bytes = header(4);
  bytes.insert(bytes.end(), {1, 2, 3, 4});
  fixture.pools->release();
  EXPECT_EQ(fixture.feed(bytes), FrameReader::Result::NoBuffer);
  EXPECT_TRUE(fixture.bodies.empty());

  ReaderFixture other;
  auto partial = header(100);
  partial.push_back(1);
  EXPECT_EQ(other.feed(partial), FrameReader::Result::NeedMore);
  other.reader.reset();  // a new connection: the half frame is forgotten
  // After reset, the 100-byte frame begun above is forgotten, and the 4-byte frame that follows is
  // read from its own header.
  EXPECT_EQ(other.feed(bytes), FrameReader::Result::NeedMore);
  ASSERT_EQ(other.bodies.size(), 1u);
  EXPECT_EQ(other.bodies[0], (std::vector<std::uint8_t>{1, 2, 3, 4}));
}
