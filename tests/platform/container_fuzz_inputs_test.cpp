// Replays the container readers' fuzz inputs through the checks the fuzzers
// make: the inputs kept in tests/fuzz/regressions/ after a fault was fixed,
// and each target's committed corpus, which holds the paths the fuzzer
// reached.
#include <gtest/gtest.h>

#include "tests/fuzz/container_inputs.h"
#include "tests/fuzz/kept_inputs.h"

namespace {

using Run = const char* (*)(const uint8_t*, size_t);

void replay(const std::vector<zt_fuzz::fs::path>& inputs, Run run) {
    ASSERT_FALSE(inputs.empty());
    for (const auto& p : inputs) {
        const auto bytes = zt_fuzz::file_bytes(p);
        const char* fault = run(bytes.data(), bytes.size());
        EXPECT_EQ(fault, nullptr) << p.filename() << ": " << fault;
    }
}

TEST(ContainerFuzzInputs, GzipCorpusReadsAlikeFromAnywhere_NoFindingKeptYet) {
    replay(zt_fuzz::corpus_and_seeds("gzip"), zt_fuzz::read_gzip);
}

TEST(ContainerFuzzInputs, IsoCorpusWalks_NoFindingKeptYet) {
    replay(zt_fuzz::corpus_and_seeds("iso"), zt_fuzz::walk_iso);
}

TEST(ContainerFuzzInputs, FloppyCorpusOpensOrIsRefused_NoFindingKeptYet) {
    replay(zt_fuzz::corpus_and_seeds("floppy"), zt_fuzz::read_floppy);
}

TEST(ContainerFuzzInputs, VhdCorpusOpensOrIsRefused_NoFindingKeptYet) {
    replay(zt_fuzz::corpus_and_seeds("vhd"), zt_fuzz::read_vhd);
}

TEST(ContainerFuzzInputs, QcowCorpusOpensOrIsRefused_NoFindingKeptYet) {
    replay(zt_fuzz::corpus_and_seeds("qcow"), zt_fuzz::read_qcow);
}

}  // namespace
