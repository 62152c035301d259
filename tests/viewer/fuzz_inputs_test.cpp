// Replays the viewer's fuzz inputs through the checks the fuzzers make: the
// inputs kept in tests/fuzz/regressions/ after a fault was fixed, and each
// target's committed corpus, which holds the paths the fuzzer reached.
#include <gtest/gtest.h>

#include "fuzz/kept_inputs.h"
#include "fuzz/viewer_inputs.h"

namespace {

TEST(ViewerFuzzInputs, TextLoaderCorpusLoadsSoundly_NoFindingKeptYet) {
    zt::replay(zt::corpus_and_seeds("text"), zt::load_text);
}

TEST(ViewerFuzzInputs, BlockSearchCorpusFindsOnlyWholeBlocks_NoFindingKeptYet) {
    zt::replay(zt::corpus_and_seeds("block"), zt::search_block);
}

// The block seeds, searched directly: the fuzzer's checks only bite when
// the search finds something, so the seeds must hold findable blocks.
TEST(ViewerFuzzInputs, BlockSeedsHoldTheirBlockWhereTheSearchFindsIt) {
    struct Case {
        const char* seed;
        int64_t at;   // in the file, after the 2 offset bytes; -1: refused
    } const cases[] = {
        {"recorded_offset", 101},   // the offset the block records, plus one
        {"unset_offset", 7491},     // past a lone decoy tag, from 7441 on
        {"no_copy", -1},            // the tag's reference copy is missing
    };
    for (const Case& c : cases) {
        const auto bytes = zt::file_bytes(zt::fuzz_dir() / "block/seeds" / c.seed);
        ASSERT_GT(bytes.size(), 2u) << c.seed;
        const std::vector<uint8_t> file(bytes.begin() + 2, bytes.end());
        tavrin::DocumentBlock rec;
        EXPECT_EQ(tavrin::find_block(file, static_cast<int16_t>(bytes[0] | bytes[1] << 8), rec), c.at) << c.seed;
    }
}

}  // namespace
