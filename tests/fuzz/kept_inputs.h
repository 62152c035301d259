// The fuzz inputs the tests replay: those kept in tests/fuzz/regressions/
// with a target's suffix, and a target's committed corpus and seeds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zt {

namespace fs = std::filesystem;

inline fs::path fuzz_dir() { return fs::path(ZT_SOURCE_DIR) / "tests/fuzz"; }

// Sorted; files of `dir` whose name ends with `suffix` (any file when empty).
inline std::vector<fs::path> inputs_in(const fs::path& dir, const std::string& suffix = {}) {
    std::vector<fs::path> found;
    if (!fs::is_directory(dir)) return found;
    for (const auto& f : fs::directory_iterator(dir)) {
        const std::string name = f.path().filename().string();
        if (f.is_regular_file() && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(f.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

inline std::vector<fs::path> kept_regressions(const std::string& suffix) {
    return inputs_in(fuzz_dir() / "regressions", suffix);
}

// The corpus and seeds of the target whose folder is `folder`.
inline std::vector<fs::path> corpus_and_seeds(const std::string& folder) {
    std::vector<fs::path> all = inputs_in(fuzz_dir() / folder / "corpus");
    for (auto& p : inputs_in(fuzz_dir() / folder / "seeds")) all.push_back(p);
    return all;
}

inline std::vector<uint8_t> file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs each input through `run`, one of the fuzzers' checks (null: sound).
inline void replay(const std::vector<fs::path>& inputs, const char* (*run)(const uint8_t*, size_t)) {
    ASSERT_FALSE(inputs.empty());
    for (const auto& p : inputs) {
        const auto bytes = file_bytes(p);
        const char* fault = run(bytes.data(), bytes.size());
        EXPECT_EQ(fault, nullptr) << p.filename() << ": " << fault;
    }
}

}  // namespace zt
