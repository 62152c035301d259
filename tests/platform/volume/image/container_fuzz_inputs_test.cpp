// Replays the container readers' fuzz inputs through the checks the fuzzers
// make: the inputs kept in tests/fuzz/regressions/ after a fault was fixed,
// and each target's committed corpus, which holds the paths the fuzzer
// reached.
#include <gtest/gtest.h>

#include "fuzz/container_inputs.h"
#include "fuzz/kept_inputs.h"

namespace {

TEST(ContainerFuzzInputs, GzipCorpusReadsAlikeFromAnywhere_NoFindingKeptYet) {
    zt_fuzz::replay(zt_fuzz::corpus_and_seeds("gzip"), zt_fuzz::read_gzip);
}

TEST(ContainerFuzzInputs, IsoKeptFindingsAndCorpusWalk) {
    auto inputs = zt_fuzz::kept_regressions(".isoz");
    ASSERT_GE(inputs.size(), 2u);
    for (auto& p : zt_fuzz::corpus_and_seeds("iso")) inputs.push_back(p);
    zt_fuzz::replay(inputs, zt_fuzz::walk_iso);
}

// A root directory recorded as 4 GiB long once had the reader allocate that
// much before reading any of it.
TEST(ContainerFuzzInputs, IsoRootDirectoryBeyondTheImageIsRefused) {
    const auto bytes = zt_fuzz::file_bytes(zt_fuzz::fuzz_dir() /
                                           "regressions/iso_root_directory_length_4gib_out_of_memory.isoz");
    std::string why;
    auto vol = plat::open_iso_volume(zt_fuzz::sparse_source(zt_fuzz::decode_sparse(bytes.data(), bytes.size())), why);
    EXPECT_EQ(vol, nullptr);
    EXPECT_EQ(why, "ISO 9660: the root directory lies beyond the end of the image");
}

TEST(ContainerFuzzInputs, FloppyCorpusOpensOrIsRefused_FindingPendingNotReplayed) {
    zt_fuzz::replay(zt_fuzz::corpus_and_seeds("floppy"), zt_fuzz::read_floppy);
}

TEST(ContainerFuzzInputs, VhdCorpusOpensOrIsRefused_NoFindingKeptYet) {
    zt_fuzz::replay(zt_fuzz::corpus_and_seeds("vhd"), zt_fuzz::read_vhd);
}

TEST(ContainerFuzzInputs, QcowCorpusOpensOrIsRefused_FindingPendingNotReplayed) {
    zt_fuzz::replay(zt_fuzz::corpus_and_seeds("qcow"), zt_fuzz::read_qcow);
}

}  // namespace
