/*
 * Routes API requests to one of several readers, after turning the 1-based number in the query
 * into an index. The list of readers and the state of one are answered here, since both need
 * summaries from the whole set; the rest goes to the chosen Workbench, which takes over the reply.
 */
#include "workbench_set.h"

#include <stdexcept>

#include "arguments.h"
#include "failure.h"
#include "request_fields.h"

namespace tovi::cli::ui {
namespace {

ApiResponse json_response(unsigned status, const Json& document) {
    return ApiResponse{status, "application/json", document.dump(), ""};
}

}  // namespace

WorkbenchSet::WorkbenchSet(const std::vector<ConnectionOptions>& readers, EventHub& events) {
    if (readers.empty()) throw std::logic_error("a workbench drives at least one reader");
    for (std::size_t i = 0; i < readers.size(); ++i) {
        // Events are numbered from 1 to match ?reader=N, so index 0 reports as reader 1.
        workbenches_.push_back(
            std::make_unique<Workbench>(readers[i], ReaderEvents(events, static_cast<int>(i) + 1)));
    }
}

Json WorkbenchSet::readers() const {
    Json list = Json::array();
    for (const auto& workbench : workbenches_) list.push_back(workbench->summary());
    return list;
}

void WorkbenchSet::handle(const ApiRequest& request, Reply reply) {
    std::size_t chosen = 0;
    try {
        if (const auto reader = request.query.find("reader"); reader != request.query.end()) {
            const auto count = static_cast<std::uint32_t>(workbenches_.size());
            // reader=2 gives index 1; the lower bound of 1 keeps the subtraction from wrapping,
            // the upper one keeps the index inside workbenches_.
            chosen = parse_in_range(reader->second, 1, count, "reader",
                                    "the workbench drives readers 1 to " + std::to_string(count))
                         .value -
                     1;
        }
    } catch (const UsageError& e) {
        return reply(json_response(400, Json{{"error", e.what()}}));
    }
    // The reader number is checked before this, so a bad one is refused even here, where it is not
    // used.
    if (request.method != "POST" && request.path == "/api/readers") {
        return reply(json_response(200, Json{{"readers", readers()}}));
    }
    Workbench& workbench = *workbenches_[chosen];
    if (request.method != "POST" && request.path == "/api/state") {
        std::uint64_t log_after = 0;
        try {
            log_after = log_after_field(request);
        } catch (const UsageError& e) {
            return reply(json_response(400, Json{{"error", e.what()}}));
        }
        Json state = workbench.state(log_after);
        state["readers"] = readers();
        return reply(json_response(200, state));
    }
    // A POST to either path above also lands here.
    workbench.handle(request, std::move(reply));
}

}  // namespace tovi::cli::ui
