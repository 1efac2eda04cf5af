#pragma once

#include <sstream>

// Counts the flushes that reach it.
class FlushCounter : public std::stringbuf {
  public:
    int flushes = 0;

  protected:
    int sync() override {
        ++flushes;
        return 0;
    }
};
