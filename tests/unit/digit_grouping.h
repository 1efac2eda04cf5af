#pragma once

#include <locale>
#include <string>

// A numpunct that groups every digit, so that a number written through it
// shows whether the locale was used.
class GroupsEveryDigit : public std::numpunct<char> {
  protected:
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\1"; }
};
