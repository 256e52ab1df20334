// The card's side of the card commands: the ISO/IEC 14443-3 states (idle, ready, active) and
// MIFARE Classic authentication and block access, as a real 1K card answers them. A card
// refuses with a NAK or with silence, and either way its session ends: it goes back to idle.
#include <algorithm>

#include "model_state.h"

namespace tovi::sim {
namespace {

constexpr std::uint8_t kRequestIdle = 0x26;
constexpr std::uint8_t kRequestAll = 0x52;

struct Range {
    int first;
    int count;
};
constexpr Range kKeyA{0, 6}, kAccessBits{6, 4}, kKeyB{10, 6};

Range range_of(TrailerPart part) {
    switch (part) {
        case TrailerPart::key_a:
            return kKeyA;
        case TrailerPart::access_bits:
            return kAccessBits;
        case TrailerPart::key_b:
            break;
    }
    return kKeyB;
}

constexpr TrailerPart kTrailerParts[] = {TrailerPart::key_a, TrailerPart::access_bits,
                                         TrailerPart::key_b};

std::optional<std::array<std::uint8_t, 4>> sector_codes(const Card& card, int sector) {
    return card::trailer_access_codes(card.block(trailer_of(sector)));
}

// The trailer as the authenticated key reads it: parts it may not read come out as zeros.
Block trailer_view(const Block& trailer, std::uint8_t code, KeyType key) {
    Block view = trailer;
    for (TrailerPart part : kTrailerParts) {
        if (trailer_read_allowed(code, key, part)) continue;
        const Range r = range_of(part);
        std::fill(view.begin() + r.first, view.begin() + r.first + r.count, 0);
    }
    return view;
}

// A refused command ends the card's session: the card answers it with a NAK (or not at all) and
// falls back to idle, so that every later command but a request gets no answer.
Reply end_session(ReaderModel::State& state, Status status) {
    state.drop_to_idle();
    return refuse(status);
}

// Common gate of block read and write: a card, authenticated, for this block's sector, whose
// access bits still make sense. Anything else the card refuses, ending the session.
std::optional<Status> block_gate(ReaderModel::State& state, std::uint8_t block) {
    if (block >= kBlockCount) return Status::bad_parameter;  // the reader's own check
    if (!state.card) return Status::no_card;
    switch (state.card_state) {
        case CardState::idle:
        case CardState::ready:
            // Not selected: the card does not answer, and a ready card goes idle.
            state.drop_to_idle();
            return Status::no_card;
        case CardState::active:
            state.drop_to_idle();
            return Status::not_authenticated;
        case CardState::authenticated:
            break;
    }
    if (sector_of(block) != state.auth_sector) {
        state.drop_to_idle();
        return Status::not_authenticated;
    }
    const auto codes = sector_codes(*state.card, state.auth_sector);
    if (!codes) {
        state.drop_to_idle();
        return Status::sector_blocked;
    }
    // Key B that the sector lets be read authenticates, but the card refuses it everything.
    if (state.auth_key == KeyType::b && key_b_readable((*codes)[3])) {
        state.drop_to_idle();
        return Status::access_denied;
    }
    return std::nullopt;
}

}  // namespace

Reply card_request(ReaderModel::State& state, std::uint8_t mode) {
    if (mode != kRequestIdle && mode != kRequestAll) return refuse(Status::bad_parameter);
    if (!state.card) return refuse(Status::no_card);
    // A card in the middle of a dialogue takes a request of either kind as its end: it goes
    // idle without answering and answers the next one.
    if (state.card_state != CardState::idle) return end_session(state, Status::no_card);
    state.card_state = CardState::ready;
    state.anticollision_done = false;
    return Reply{Status::ok, {kAtqa.begin(), kAtqa.end()}};
}

Reply card_anticollision(ReaderModel::State& state, std::uint8_t mode) {
    if (mode != 0x00) return refuse(Status::bad_parameter);
    if (!state.card) return refuse(Status::no_card);
    if (state.card_state != CardState::ready) return end_session(state, Status::no_card);
    const Uid uid = state.card->uid();
    state.anticollision_done = true;
    return Reply{Status::ok, {uid.begin(), uid.end()}};
}

// A ready card takes the select of its own serial number whether or not an anticollision came
// first; the select of another one sends it back to idle.
Reply card_select(ReaderModel::State& state, const Uid& uid) {
    // The reader's own rule, before anything reaches the card.
    if (state.insists_on_anticollision && !state.anticollision_done) {
        return refuse(Status::bad_parameter);
    }
    if (!state.card) return refuse(Status::no_card);
    if (state.card_state != CardState::ready) return end_session(state, Status::no_card);
    if (state.card->uid() != uid) return end_session(state, Status::no_such_uid);
    state.card_state = CardState::active;
    return Reply{Status::ok, {kSak}};
}

Reply card_authenticate(ReaderModel::State& state, const KeyStore& keys,
                        const std::vector<std::uint8_t>& params) {
    const auto type = key_type_of_mode(params[0]);
    const int sector = params[5];
    if (!type || sector >= kSectorCount || params[6] != trailer_of(sector)) {
        return refuse(Status::bad_parameter);
    }
    if (!state.card) return refuse(Status::no_card);
    if (state.card_state != CardState::active && state.card_state != CardState::authenticated) {
        return end_session(state, Status::no_card);
    }
    // Another serial number: no card of the field answers to it, and the card in the dialogue
    // takes the command as the end of it.
    const Uid uid = {params[1], params[2], params[3], params[4]};
    if (state.card->uid() != uid) return end_session(state, Status::no_such_uid);
    const auto& key = keys[sector][*type == KeyType::a ? 0 : 1];
    // No key for it: the reader never starts the exchange, the card keeps its state.
    if (!key) return refuse(Status::auth_failed);

    // Where the references differ, the card refuses already the authentication of a sector
    // whose access bits are inconsistent.
    if (!sector_codes(*state.card, sector)) return end_session(state, Status::sector_blocked);
    const Block& trailer = state.card->block(trailer_of(sector));
    const Range r = range_of(*type == KeyType::a ? TrailerPart::key_a : TrailerPart::key_b);
    if (!std::equal(key->begin(), key->end(), trailer.begin() + r.first)) {
        return end_session(state, Status::auth_failed);
    }
    state.card_state = CardState::authenticated;
    state.auth_sector = sector;
    state.auth_key = *type;
    return Reply{};
}

Reply card_read(ReaderModel::State& state, std::uint8_t block) {
    if (const auto refused = block_gate(state, block)) return refuse(*refused);
    const auto codes = *sector_codes(*state.card, state.auth_sector);
    const Block& content = state.card->block(block);
    if (is_trailer(block)) {
        const Block view = trailer_view(content, codes[3], state.auth_key);
        return Reply{Status::ok, {view.begin(), view.end()}};
    }
    if (!data_allowed(codes[block_in_sector(block)], state.auth_key, DataOperation::read)) {
        return end_session(state, Status::access_denied);
    }
    return Reply{Status::ok, {content.begin(), content.end()}};
}

Reply card_write(ReaderModel::State& state, std::uint8_t block, const std::uint8_t* data) {
    if (const auto refused = block_gate(state, block)) return refuse(*refused);
    if (block == 0) return end_session(state, Status::access_denied);  // the manufacturer block
    const auto codes = *sector_codes(*state.card, state.auth_sector);
    Block incoming{};
    std::copy(data, data + kBlockSize, incoming.begin());
    if (!is_trailer(block)) {
        if (!data_allowed(codes[block_in_sector(block)], state.auth_key, DataOperation::write)) {
            return end_session(state, Status::access_denied);
        }
        state.card->set_block(block, incoming);
        return Reply{};
    }
    // Part by part: the parts the key may write take the new bytes, whatever they are (zeros
    // from a read included), the others keep theirs. No part writable: the write is refused.
    Block result = state.card->block(block);
    bool any_writable = false;
    for (TrailerPart part : kTrailerParts) {
        if (!trailer_write_allowed(codes[3], state.auth_key, part)) continue;
        any_writable = true;
        const Range r = range_of(part);
        std::copy(incoming.begin() + r.first, incoming.begin() + r.first + r.count,
                  result.begin() + r.first);
    }
    if (!any_writable) return end_session(state, Status::access_denied);
    // Inconsistent access bits are written like any others: the sector is blocked from now on.
    state.card->set_block(block, result);
    return Reply{};
}

}  // namespace tovi::sim
