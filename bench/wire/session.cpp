#include "session.h"

#include <stdexcept>
#include <string>

#include "tovi.h"

namespace tovi::bench {

Session::Session(int baud, std::chrono::microseconds latency) : baud_(baud), latency_(latency) {
    sim::LineServerOptions options;
    options.pacing = baud > 0 ? sim::Pacing::host_rate : sim::Pacing::unpaced;
    options.latency = latency;
    options.trace = [counters = counters_](const sim::TraceEntry& entry) {
        counters->bytes += static_cast<long long>(entry.frame.size());
        if (entry.from_host) ++counters->requests;
    };
    server_ = std::make_unique<sim::LineServer>(sim::ReaderModel(), options);
    const int rate = baud > 0 ? baud : 115200;
    if (OpenComm(server_->path().c_str(), rate) != 0) {
        throw std::runtime_error("OpenComm failed on " + server_->path());
    }
}

Session::~Session() {
    CloseComm();
    server_->stop();
}

Traffic Session::take_traffic() {
    Traffic traffic;
    traffic.bytes = counters_->bytes.exchange(0);
    traffic.requests = counters_->requests.exchange(0);
    return traffic;
}

void Session::present_card_again() {
    if (auto card = server_->remove_card()) server_->insert_card(std::move(*card));
}

}  // namespace tovi::bench
