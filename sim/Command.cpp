/*
 * Puts a server command into a message envelope and frames it into a pooled buffer, or a fresh one
 * when the pool gives none.
 */
#include "sim/Command.h"

#include "wire/Payload.h"

namespace sim {

std::shared_ptr<const Asio_Buffer> commandFrame(ClientBufferPool& buffers, std::int32_t msgType, std::int32_t timeSep,
                                                const Params& params) {
  MessageEnvelope envelope;
  envelope.msgType = msgType;
  envelope.TimeSep = timeSep;
  envelope.params = params;
  BufferPtr frame = buffers.getBuffer();
  if (!frame) frame = std::make_shared<Asio_Buffer>();
  // A framing failure yields null, and callers send nothing.
  if (!buildFrame(envelope, *frame)) return nullptr;
  return frame;
}

}  // namespace sim
