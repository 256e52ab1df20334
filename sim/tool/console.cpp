/*
 * Runs the operator's typed commands against the line server. run_console_line() splits a line
 * into a command and one argument and hands the longer ones to a helper, which changes the server
 * and writes an answer. The Console carries what must last from one line to the next: the default
 * save file, the number of events already listed and the card last removed. Only quit and exit
 * return false; mistakes are answered with an error and the console goes on.
 */
#include "console.h"

#include <sstream>

namespace tovi::sim {
namespace {

const char kHelp[] =
    "commands: insert [FILE|UID], remove, back, pin DIGITS, events, save [FILE], card, help, quit";

void insert(Console& console, const std::string& what, std::ostream& out) {
    if (what.empty()) {
        console.server.insert_card(Card());
        out << "inserted a new card " << uid_text(kDefaultUid) << "\n";
    } else if (const auto uid = parse_uid(what)) {
        console.server.insert_card(Card::fresh(*uid));
        out << "inserted a new card " << uid_text(*uid) << "\n";
    } else if (auto card = Card::load(what)) {
        // Taken before the card is moved into the server, for the message afterwards.
        const Uid uid = card->uid();
        console.server.insert_card(std::move(*card));
        out << "inserted card " << uid_text(uid) << " from " << what << "\n";
    } else {
        out << "error: " << what << " is no UID and no 1024-byte card dump\n";
    }
}

void save(Console& console, const std::string& file, std::ostream& out) {
    // A file named in the command goes before the one given at the start, and does not replace it
    // for later saves.
    const std::string path = file.empty() ? console.card_file : file;
    const auto card = console.server.card();
    if (path.empty()) {
        out << "error: save needs a file (no --card was given)\n";
    } else if (!card) {
        out << "error: no card in the field\n";
    } else if (std::string reason; !card->save(path, &reason)) {
        out << "error: cannot write " << path << " (" << reason << "); the file is as it was\n";
    } else {
        out << "saved card " << uid_text(card->uid()) << " to " << path << "\n";
    }
}

// The card is kept, so that `back` can present the same card again, as a person lifts a card
// off the reader and puts it back.
void remove(Console& console, std::ostream& out) {
    auto card = console.server.remove_card();
    if (!card) {
        out << "no card in the field\n";
        return;
    }
    out << "card removed\n";
    // Reached only when a card was taken out, so `remove` on an empty field does not lose the one
    // kept earlier. A newly removed card replaces it.
    console.removed = std::move(card);
}

void back(Console& console, std::ostream& out) {
    if (console.server.card()) {
        out << "error: a card is in the field already\n";
    } else if (!console.removed) {
        out << "error: no card was removed\n";
    } else {
        const Uid uid = console.removed->uid();
        console.server.insert_card(std::move(*console.removed));
        // Moving the card out leaves the optional engaged, so it must be emptied for the next
        // `back` to see that nothing is kept.
        console.removed.reset();
        out << "card " << uid_text(uid) << " back in the field\n";
    }
}

}  // namespace

bool run_console_line(Console& console, const std::string& line, std::ostream& out) {
    std::istringstream words(line);
    std::string command, argument;
    // Takes the first two words and ignores the rest, so an argument ends at the first space. A
    // blank line leaves the command empty and does nothing.
    words >> command >> argument;
    if (command.empty()) return true;
    if (command == "quit" || command == "exit") return false;
    if (command == "insert") {
        insert(console, argument, out);
    } else if (command == "remove") {
        remove(console, out);
    } else if (command == "back") {
        back(console, out);
    } else if (command == "pin" && argument.empty()) {
        out << "error: pin needs the typed characters\n";
    } else if (command == "pin") {
        out << (console.server.queue_pin(argument) ? "PIN queued\n"
                                                   : "error: a PIN holds at most 30 characters\n");
    } else if (command == "events") {
        const auto events = console.server.events();
        if (events.size() <= console.events_shown) out << "no new events\n";
        // Starts after the events already listed: with 3 shown and 5 present it prints events 4
        // and 5, numbered from the start of the list.
        for (std::size_t i = console.events_shown; i < events.size(); ++i) {
            out << "event " << i + 1 << ": " << to_string(events[i]) << "\n";
        }
        console.events_shown = events.size();
    } else if (command == "save") {
        save(console, argument, out);
    } else if (command == "card") {
        const auto card = console.server.card();
        out << (card ? "card " + uid_text(card->uid()) + " in the field\n"
                     : std::string("no card in the field\n"));
    } else if (command == "help") {
        out << kHelp << "\n";
    } else {
        out << "error: unknown command '" << command << "'; " << kHelp << "\n";
    }
    return true;
}

}  // namespace tovi::sim
