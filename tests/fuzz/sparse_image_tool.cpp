// sparse_image pack IMAGE OUT     a raw disk image to the fuzzer's compact form
// sparse_image unpack INPUT OUT   the compact form back to an image (a sparse
//                                 file), to open with the programs by hand
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/sparse_image.h"

namespace {

bool read_all(const char* path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

int fail(const std::string& text) {
    std::fprintf(stderr, "sparse_image: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "pack") != 0 && std::strcmp(argv[1], "unpack") != 0))
        return fail("usage: sparse_image pack IMAGE OUT | unpack INPUT OUT");
    std::vector<uint8_t> in;
    if (!read_all(argv[2], in)) return fail(std::string(argv[2]) + ": " + std::strerror(errno));

    std::string why;
    if (std::strcmp(argv[1], "unpack") == 0) {
        if (!zt::write_sparse_file(zt::decode_sparse(in.data(), in.size()), argv[3], why)) return fail(why);
        return 0;
    }
    const std::vector<uint8_t> packed = zt::encode_sparse(in);
    if (packed.empty()) return fail(std::string(argv[2]) + ": 4 GiB or more, too large to pack");
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    out.close();
    if (!out) return fail(std::string(argv[3]) + ": cannot write");
    return 0;
}
