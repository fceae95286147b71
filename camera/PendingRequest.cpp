/*
 * Runs one awaited relay round at a time. Begin resets the event and stamps a new TimeSep. Answer
 * runs on the callback strand: under textLock it checks the echoed stamp and copies the reply
 * texts, then sets the event. Wait blocks the asking thread until that event or the timeout.
 */
#include "camera/PendingRequest.h"

PendingRequest::PendingRequest(std::int32_t msgType, std::vector<std::string> resultNames)
    : msgType(msgType), resultNames(std::move(resultNames)) {
  envelope.msgType = msgType;
}

MessageEnvelope PendingRequest::Begin(std::int32_t timeSep, std::map<std::string, std::string> params) {
  std::lock_guard lock(textLock);
  event.reset();
  status.clear();
  errorMsg.clear();
  results.clear();
  // A caller that passes the same stamp twice, for example 7 and then 7, gets 8 on the second
  // round, so a late reply stamped 7 no longer matches.
  if (timeSep == envelope.TimeSep) ++timeSep;
  envelope.TimeSep = timeSep;
  envelope.params = std::move(params);
  return envelope;
}

bool PendingRequest::Answer(const MessageEnvelope& reply) {
  {
    std::lock_guard lock(textLock);
    if (reply.TimeSep != envelope.TimeSep) return false;
    status = reply.param("status");
    errorMsg = reply.param("errorMsg");
    for (const auto& name : resultNames) results[name] = reply.param(name);
  }
  // The event is set after the lock is released, so a woken waiter that calls Status finds the
  // texts already written.
  event.set();
  return true;
}

bool PendingRequest::Wait(std::uint32_t milliseconds) { return event.wait(milliseconds); }

std::string PendingRequest::Status() const {
  std::lock_guard lock(textLock);
  return status;
}

std::string PendingRequest::ErrorMsg() const {
  std::lock_guard lock(textLock);
  return errorMsg;
}

std::string PendingRequest::Result(const std::string& name) const {
  std::lock_guard lock(textLock);
  const auto it = results.find(name);
  return it == results.end() ? std::string() : it->second;
}

std::int32_t PendingRequest::TimeSep() const {
  std::lock_guard lock(textLock);
  return envelope.TimeSep;
}
