// value init|get|add|sub: a purse in a data block, in the library's layout (the default) or
// the card family's standard one (written through block read and write).
#include <memory>

#include "arguments.h"
#include "card_actions.h"
#include "card_session.h"
#include "context.h"
#include "failure.h"
#include "hex_text.h"
#include "tovi.h"
#include "trailer_readback.h"
#include "value_block.h"

namespace tovi::cli {
namespace {

using Operation = ValueOperation;

struct ValueArgs {
    KeyChoice key;
    std::string block;
    std::string amount;
    std::string layout;  // "" for the default: tovi's, or what the block holds for get
};

std::optional<ValueLayout> chosen_layout(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const auto layout = parse_layout(text.c_str());
    if (!layout) {
        throw UsageError("--layout: tovi (the library's) or standard (the card family's), not \"" +
                         text + "\"");
    }
    return layout;
}

// What the block holds: in the layout asked for, or recognised. Throws Refused for a block that
// is not a value block (in that layout).
ValueReading read_value(CardSession& session, const Number& block,
                        std::optional<ValueLayout> layout) {
    const Block content = session.read(block.as_int());
    const std::string step = "read value block " + block.typed;
    if (layout) {
        const auto value = value_in(*layout, content);
        if (!value) {
            throw Refused(step, TOVI_E_VALUE_CHECK,
                          session.reader().text(TOVI_E_VALUE_CHECK) +
                              ": not a value block in the " + layout_name(*layout) +
                              " layout: " + to_hex(content));
        }
        return ValueReading{*layout, *value, std::nullopt};
    }
    const auto reading = recognise_value(content);
    if (!reading) {
        throw Refused(
            step, TOVI_E_VALUE_CHECK,
            session.reader().text(TOVI_E_VALUE_CHECK) +
                ": not a value block in either layout (tovi or standard): " + to_hex(content));
    }
    return *reading;
}

// The new amount, or Refused as the library refuses a sum or difference out of range.
std::uint32_t changed(const ReaderLink& reader, Operation operation, std::uint32_t value,
                      std::uint32_t amount, const std::string& step) {
    if (operation == Operation::add && amount > 0xFFFFFFFFu - value) {
        throw reader.refused(step, TOVI_E_VALUE_RANGE);
    }
    if (operation == Operation::sub && amount > value) {
        throw reader.refused(step, TOVI_E_VALUE_RANGE);
    }
    return operation == Operation::add ? value + amount : value - amount;
}

// The library's own functions for its layout; block read and write for the standard one.
void change_value(CardSession& session, Operation operation, const Number& block,
                  ValueLayout layout, std::uint32_t amount) {
    const std::string where = " value block " + block.typed;
    const int number = block.as_int();
    if (layout == ValueLayout::tovi) {
        if (operation == Operation::init)
            session.reader().check(tovi_reader_init_value(session.reader().handle, number, amount),
                                   "format" + where);
        if (operation == Operation::add)
            session.reader().check(tovi_reader_add_value(session.reader().handle, number, amount),
                                   "add to" + where);
        if (operation == Operation::sub) {
            session.reader().check(
                tovi_reader_decrease_value(session.reader().handle, number, amount),
                "subtract from" + where);
        }
        return;
    }
    std::uint32_t value = amount;
    if (operation != Operation::init) {
        value = changed(session.reader(), operation, read_value(session, block, layout).value,
                        amount, (operation == Operation::add ? "add to" : "subtract from") + where);
    }
    session.write(number, lay_out_value(layout, value, static_cast<std::uint8_t>(number)));
}

// Changing a purse in a layout it does not have would turn 100 into a wrong amount: without
// --layout, a block that reads as the standard layout is left alone.
void refuse_other_layout(CardSession& session, const Number& block) {
    const auto reading = recognise_value(session.read(block.as_int()));
    if (!reading || reading->layout == ValueLayout::tovi) return;
    throw UsageError("block " + block.typed + " holds " + std::to_string(reading->value) +
                     " in the standard layout; give --layout standard to change it so" +
                     (reading->other_value ? ", or --layout tovi to take it as " +
                                                 std::to_string(*reading->other_value)
                                           : std::string()));
}

void run_value(Context& context, Operation operation, const ValueArgs& args) {
    const Number block = parse_value_block(args.block);
    const Key key = args.key.parsed();
    const std::optional<ValueLayout> layout = chosen_layout(args.layout);
    const std::uint32_t amount =
        operation == Operation::get ? 0 : parse_number(args.amount, 0xFFFFFFFFu, "AMOUNT");
    context.connect();
    const ValueReading reading = run_value_operation(context.connection->reader(), operation, block,
                                                     layout, amount, args.key.type(), key);
    if (reading.other_value) {
        context.out.note("block " + block.typed + " passes the checks of both layouts; as " +
                         layout_name(reading.layout == ValueLayout::tovi ? ValueLayout::standard
                                                                         : ValueLayout::tovi) +
                         " it reads " + std::to_string(*reading.other_value) +
                         " (--layout chooses)");
    }
    context.out.result(Json{{"block", block.value},
                            {"value", reading.value},
                            {"layout", layout_name(reading.layout)}},
                       "block " + block.typed + ": " + std::to_string(reading.value) + " (" +
                           layout_name(reading.layout) + " layout)\n");
}

void add_value_command(CLI::App& value, Context& context, Commands& commands, Operation operation,
                       const std::string& name, const std::string& summary,
                       const std::string& example) {
    auto args = std::make_shared<ValueArgs>();
    auto* command = add_command(value, name, summary, example);
    command->add_option("BLOCK", args->block, "data block, 1-62, not a trailer")->required();
    if (operation != Operation::get) {
        command->add_option("AMOUNT", args->amount, "0 to 4294967295")->required();
    }
    command->add_option("--layout", args->layout,
                        operation == Operation::get
                            ? "tovi or standard (default: the one the block holds)"
                            : "tovi (the library's, the default) or standard (the card "
                              "family's, least significant byte first)");
    add_key_options(*command, args->key);
    commands.push_back(
        {command, [&context, operation, args] { run_value(context, operation, *args); }});
}

// A refused write of a purse whose access code lets this key decrement or increment it, but
// not write it: the card's own value operations are what that code allows, and the library
// changes a purse only by writing the whole block. Says so, in place of a bare refusal.
void explain_refused_write(CardSession& session, const Number& block, KeyType type,
                           const Refused& refusal) {
    Block trailer{};
    if (session.try_read(trailer_of(sector_of(block.as_int())), trailer) != TOVI_OK) return;
    const auto codes = trailer_access_codes(trailer);
    if (!codes) return;
    const std::uint8_t code = (*codes)[block_in_sector(block.as_int())];
    const DataRights rights = data_rights(code);
    if (may(rights.write, type)) return;
    std::string allowed;
    if (may(rights.decrement, type)) allowed = "decrement (and transfer, restore)";
    if (may(rights.increment, type))
        allowed += std::string(allowed.empty() ? "" : " and ") + "increment";
    if (allowed.empty()) return;
    const std::string bits =
        std::to_string(code >> 2 & 1) + std::to_string(code >> 1 & 1) + std::to_string(code & 1);
    throw Refused(refusal.step(), refusal.code(),
                  session.reader().text(refusal.code()) + ": block " + block.typed +
                      "'s access code " + bits + " lets key " + key_name(type) + " " + allowed +
                      " it but not write it, and this reader's library changes a purse only by "
                      "writing the whole block (it has no increment or decrement command)");
}

}  // namespace

ValueReading run_value_operation(const ReaderLink& reader, ValueOperation operation,
                                 const Number& block, std::optional<ValueLayout> layout,
                                 std::uint32_t amount, KeyType type, const Key& key) {
    CardSession session(reader);
    session.authenticate(sector_of(block.as_int()), type, key);
    if (operation != Operation::get) {
        if (!layout && operation != Operation::init) refuse_other_layout(session, block);
        try {
            change_value(session, operation, block, layout.value_or(ValueLayout::tovi), amount);
        } catch (const Refused& e) {
            if (link_failed(e.code()) || e.code() == TOVI_E_VALUE_CHECK ||
                e.code() == TOVI_E_VALUE_RANGE) {
                throw;
            }
            explain_refused_write(session, block, type, e);
            throw;
        }
    }
    const std::optional<ValueLayout> read_as =
        operation == Operation::get ? layout : layout.value_or(ValueLayout::tovi);
    return read_value(session, block, read_as);
}

void add_value_commands(CLI::App& app, Context& context, Commands& commands) {
    auto* value = add_command(app, "value", "the purse: a value kept in a data block",
                              "tovi value init 5 100");
    value->require_subcommand(1);
    add_value_command(*value, context, commands, Operation::init, "init",
                      "format a data block as a purse holding AMOUNT", "tovi value init 5 100");
    add_value_command(*value, context, commands, Operation::get, "get",
                      "print the purse's value and which layout holds it", "tovi value get 5");
    add_value_command(*value, context, commands, Operation::add, "add",
                      "add AMOUNT to the purse and print the new value", "tovi value add 5 25");
    add_value_command(*value, context, commands, Operation::sub, "sub",
                      "subtract AMOUNT from the purse and print the new value",
                      "tovi value sub 5 10");
}

}  // namespace tovi::cli
