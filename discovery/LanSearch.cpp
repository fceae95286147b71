#include "discovery/LanSearch.h"

#include "core/ThreadPool.h"
#include "discovery/CUDPRecvSocket.h"
#include "discovery/CUDPSendSocket.h"
#include "discovery/LanResults.h"
#include "discovery/OnvifProbe.h"

LanSearch::LanSearch(mc::WindowHandle window) : window_(window), pool_(ThreadPool::create(1)) {}

LanSearch::~LanSearch() {
  Stop();
  pool_->stop();
  pool_.reset();
  results_.reset();
}

void LanSearch::Search(const std::string& address, std::uint16_t port) {
  Stop();
  results_ = std::make_shared<LanResults>(window_);
  receiver_ = std::make_shared<CUDPRecvSocket>(pool_->service(), port, results_);
  sender_ = std::make_shared<CUDPSendSocket>(pool_->service(), address, port, results_);
  onvif_ = std::make_shared<OnvifProbe>(pool_->service(), address, results_);
  // On the pool's thread, in this order: the listener is bound before the
  // probe leaves. A listener that cannot bind its port hears no answer, so
  // the probe is not sent; WS-Discovery answers to a port of its own.
  pool_->post([receiver = receiver_, sender = sender_, onvif = onvif_, results = results_] {
    if (results->closed()) return;  // stopped before it began
    if (receiver->Start()) sender->Send();
    onvif->Start();
  });
}

void LanSearch::Stop() {
  if (results_) results_->close();
  if (receiver_) receiver_->Close();
  if (sender_) sender_->Close();
  if (onvif_) onvif_->Close();
  receiver_.reset();
  sender_.reset();
  onvif_.reset();
}

std::vector<LanDevice> LanSearch::devices() const { return results_ ? results_->devices() : std::vector<LanDevice>{}; }

std::vector<std::string> LanSearch::problems() const {
  return results_ ? results_->problems() : std::vector<std::string>{};
}
