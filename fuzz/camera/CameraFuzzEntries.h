#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Entry points shared by the fuzz targets and by the tests that replay their
// seed corpora. Each returns 0 and traps when an invariant breaks.
namespace camera_fuzz {

// A relay's byte stream (4-byte little-endian length, body; cut at the first
// bad length as the link does) handed body by body to a fresh relay link.
// The link must queue exactly the well-formed video bodies; every video frame
// the buffers hand on, at whichever later body it falls due, must be the next
// queued one not trimmed or dropped after a gap, exactly as it arrived; every
// sound frame comes out with its own body; and once the clock moves on, every
// queued frame has left the buffers.
int relayBodiesEntry(const std::uint8_t* data, std::size_t size);

// A record-search reply: the input up to the first zero byte is "data", the
// rest "time". The two lists must agree in length for a result, every listed
// day must appear once, and no stretch may come from nowhere.
int recordSearchEntry(const std::uint8_t* data, std::size_t size);

// Relay replies as a playback view's link hands them on: the input is cut at
// zero bytes into JSON texts, each sent as a command body ("1", its Base64,
// a zero byte) and, when it decodes, given to OnCommand. The settings,
// quality, login, notice and play replies must leave exactly what each one
// says: the speed is the last speed text as a number (finite), the play
// state the last state text, one capability notice per settings reply with
// status 1 and per quality reply, levels within 0..5, the title the errorMsg
// of the last notice or refused login; the page is told of every state and
// speed change and of nothing else.
int relayRepliesEntry(const std::uint8_t* data, std::size_t size);

// Pieces of texts cut at zero bytes. Shared by the reply targets.
std::vector<std::string> zeroSeparated(const std::uint8_t* data, std::size_t size);

}  // namespace camera_fuzz
