// Build step: records in a linked tavrin executable the file offset of its
// document block (offset - 1 in OFFCNFG), so the self-update's first probe
// hits it. Fails when the tag is not found exactly at the block and at the
// reference copy behind it.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tabrec.h"

using tavrin::BLOCK;
using tavrin::TABRECLEN;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: patch_offcnfg EXECUTABLE\n");
        return 2;
    }
    std::vector<char> file;
    {
        std::ifstream in(argv[1], std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
        if (!in.eof() && in.fail()) {
            std::perror(argv[1]);
            return 1;
        }
    }
    const char* tag = reinterpret_cast<const char*>(&BLOCK.KEYID);
    const size_t taglen = sizeof BLOCK.KEYID;
    std::vector<size_t> found;
    for (size_t i = 0; i + taglen <= file.size(); ++i)
        if (std::memcmp(file.data() + i, tag, taglen) == 0) found.push_back(i);
    if (found.size() != 2 || found[1] != found[0] + TABRECLEN) {
        std::fprintf(stderr, "%s: the tag occurs %zu times, not once at the block and once behind it\n",
                     argv[1], found.size());
        return 1;
    }
    size_t at = found[0];
    if (file.size() - found[1] >= TABRECLEN) {
        std::fprintf(stderr, "%s: %zu bytes follow the tag copy; strip the executable\n", argv[1],
                     file.size() - found[1]);
        return 1;
    }
    tavrin::LE32 off{};
    off = static_cast<int32_t>(at - 1);
    std::fstream out(argv[1], std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at + offsetof(tavrin::TABREC, OFFCNFG)));
    out.write(reinterpret_cast<const char*>(off.B), sizeof off.B);
    out.close();
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
