#pragma once

#include <functional>
#include <iomanip>
#include <ios>
#include <locale>
#include <ostream>
#include <string>
#include <vector>

// A numpunct that groups every digit, so that a number written through it
// shows whether the locale was used.
class GroupsEveryDigit : public std::numpunct<char> {
  protected:
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\1"; }
};

// What a caller may leave set on a stream: the library's lines and fields
// must come out the same under each, and leave each as it was.
struct StreamSetting {
    const char* name;
    std::function<void(std::ostream&)> set;
};

inline const std::vector<StreamSetting>& streamSettings() {
    static const std::vector<StreamSetting> settings = {
        {"none", [](std::ostream&) {}},
        {"hex", [](std::ostream& out) { out << std::hex; }},
        {"oct and showbase", [](std::ostream& out) { out << std::oct << std::showbase; }},
        {"upper-case hex and showbase",
         [](std::ostream& out) { out << std::hex << std::uppercase << std::showbase; }},
        {"showpos", [](std::ostream& out) { out << std::showpos; }},
        {"scientific", [](std::ostream& out) { out << std::scientific; }},
        // Wider than any line, so that a width that was used would show.
        {"width and fill", [](std::ostream& out) { out << std::setfill('*') << std::setw(30); }},
        {"left in a width", [](std::ostream& out) { out << std::left << std::setw(30); }},
        {"grouping locale",
         [](std::ostream& out) { out.imbue(std::locale(std::locale::classic(), new GroupsEveryDigit)); }},
    };
    return settings;
}
