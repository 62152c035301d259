// Build step: records in a linked tavrin executable the file offset of its
// document block (less 1, in file_offset_minus_one), so the self-update's
// first probe hits it. Fails when the tag is not found exactly at the block
// and at the reference copy behind it, or, unless --unstripped is given (a
// file to be stripped later, and recorded again then), when a block's worth
// of bytes or more follows the copy.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "document_block.h"

using tavrin::kDocumentBlockSize;
using tavrin::shipped_data;

int main(int argc, char** argv) {
    const bool unstripped = argc == 3 && std::strcmp(argv[1], "--unstripped") == 0;
    if (argc != 2 && !unstripped) {
        std::fprintf(stderr, "usage: record_block_offset [--unstripped] EXECUTABLE\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    std::vector<char> file;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::perror(path);
            return 1;
        }
        file.assign(std::istreambuf_iterator<char>(in), {});
        if (!in.eof() && in.fail()) {
            std::perror(path);
            return 1;
        }
    }
    const char* tag = reinterpret_cast<const char*>(&shipped_data.tag_copy);
    const size_t tag_length = sizeof shipped_data.tag_copy;
    std::vector<size_t> found;
    for (size_t i = 0; i + tag_length <= file.size(); ++i)
        if (std::memcmp(file.data() + i, tag, tag_length) == 0) found.push_back(i);
    if (found.size() != 2 || found[1] != found[0] + kDocumentBlockSize) {
        std::fprintf(stderr, "%s: the tag occurs %zu times, not once at the block and once behind it\n",
                     path, found.size());
        return 1;
    }
    size_t at = found[0];
    if (!unstripped && file.size() - found[1] >= kDocumentBlockSize) {
        std::fprintf(stderr, "%s: %zu bytes follow the tag copy; strip the executable\n", path,
                     file.size() - found[1]);
        return 1;
    }
    tavrin::Le32 offset_minus_one{};
    offset_minus_one = static_cast<int32_t>(at - 1);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at + offsetof(tavrin::DocumentBlock, file_offset_minus_one)));
    out.write(reinterpret_cast<const char*>(offset_minus_one.bytes), sizeof offset_minus_one.bytes);
    out.close();
    if (!out) {
        std::perror(path);
        return 1;
    }
    return 0;
}
