// value init|get|add|sub: the library's purse format in a data block.
#include <memory>

#include "arguments.h"
#include "card_session.h"
#include "context.h"
#include "failure.h"
#include "tovi.h"

namespace tovi::cli {
namespace {

enum class Operation { init, get, add, sub };

struct ValueArgs {
    KeyChoice key;
    int block = 1;
    std::string amount;
};

unsigned int read_value(int block) {
    unsigned int value = 0;
    check(tovi_readValue(block, &value), "read value block " + std::to_string(block));
    return value;
}

void run_value(Context& context, Operation operation, const ValueArgs& args) {
    const Key key = args.key.parsed();
    const std::uint32_t amount =
        operation == Operation::get ? 0 : parse_number(args.amount, 0xFFFFFFFFu, "AMOUNT");
    context.connect();
    CardSession session;
    session.authenticate(sector_of(args.block), args.key.type(), key);
    const std::string where = " value block " + std::to_string(args.block);
    switch (operation) {
        case Operation::init:
            check(tovi_initValue(args.block, amount), "format" + where);
            break;
        case Operation::add:
            check(tovi_addValue(args.block, amount), "add to" + where);
            break;
        case Operation::sub:
            check(tovi_decreaseValue(args.block, amount), "subtract from" + where);
            break;
        case Operation::get:
            break;
    }
    const unsigned int value = read_value(args.block);
    context.out.result(Json{{"block", args.block}, {"value", value}},
                       "block " + std::to_string(args.block) + ": " + std::to_string(value) + "\n");
}

void add_value_command(CLI::App& value, Context& context, Commands& commands, Operation operation,
                       const std::string& name, const std::string& summary,
                       const std::string& example) {
    auto args = std::make_shared<ValueArgs>();
    auto* command = add_command(value, name, summary, example);
    command->add_option("BLOCK", args->block, "data block, 1-62, not a trailer")
        ->required()
        ->check(CLI::Range(0, 63));
    if (operation != Operation::get) {
        command->add_option("AMOUNT", args->amount, "0 to 4294967295")->required();
    }
    add_key_options(*command, args->key);
    commands.push_back(
        {command, [&context, operation, args] { run_value(context, operation, *args); }});
}

}  // namespace

void add_value_commands(CLI::App& app, Context& context, Commands& commands) {
    auto* value = add_command(app, "value", "the purse: a value kept in a data block",
                              "tovi value init 5 100");
    value->require_subcommand(1);
    add_value_command(*value, context, commands, Operation::init, "init",
                      "format a data block as a purse holding AMOUNT", "tovi value init 5 100");
    add_value_command(*value, context, commands, Operation::get, "get",
                      "print the purse's value (its checks must pass)", "tovi value get 5");
    add_value_command(*value, context, commands, Operation::add, "add",
                      "add AMOUNT to the purse and print the new value", "tovi value add 5 25");
    add_value_command(*value, context, commands, Operation::sub, "sub",
                      "subtract AMOUNT from the purse and print the new value",
                      "tovi value sub 5 10");
}

}  // namespace tovi::cli
