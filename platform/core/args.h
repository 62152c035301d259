// The program's command tail, split into words as DOS split it: at every
// byte up to 0x20.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

class Args {
public:
    Args() = default;
    // The words after the program's name, joined with spaces into one tail.
    Args(int argc, char** argv);
    explicit Args(std::string_view tail);
    int arg_count() const { return static_cast<int>(words_.size()); }
    std::string arg_word(int n) const;   // n from 1; empty when out of range

private:
    std::vector<std::string> words_;
};

}  // namespace plat
