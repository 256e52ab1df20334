#include "session.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "tovi.h"

namespace tovi::bench {

Session::Session(int baud, std::chrono::microseconds latency) : baud_(baud), latency_(latency) {
    sim::LineServerOptions options;
    options.pacing = baud > 0 ? sim::Pacing::host_rate : sim::Pacing::unpaced;
    options.latency = latency;
    const double char_ns = baud > 0 ? 10.0 * 1e9 / baud : 0.0;
    options.trace = [counters = counters_, char_ns](const sim::TraceEntry& entry) {
        const auto size = static_cast<long long>(entry.frame.size());
        counters->bytes += size;
        if (!entry.from_host) {
            counters->reply_bytes += size;
            return;
        }
        ++counters->requests;
        counters->capped_request_ns +=
            static_cast<long long>(std::min(size * char_ns, kLongestRequestWireMs * 1e6));
    };
    server_ = std::make_unique<sim::LineServer>(sim::ReaderModel(), options);
    const int rate = baud > 0 ? baud : 115200;
    if (OpenComm(server_->path().c_str(), rate) != TOVI_OPEN_OK) {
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
    traffic.capped_request_ms = counters_->capped_request_ns.exchange(0) / 1e6;
    traffic.reply_bytes = counters_->reply_bytes.exchange(0);
    return traffic;
}

void Session::present_card_again() {
    if (auto card = server_->remove_card()) server_->insert_card(std::move(*card));
}

}  // namespace tovi::bench
