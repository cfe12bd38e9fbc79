// Turns an image file into fuzz seeds in the compact form (compact_image.h):
//   isolib_fuzz_seed IMAGE OPEN_SEED RESAVE_SEED [--last-anchor-only]
// The resave seed has the options byte 0 in front (the editor's choices).
// --last-anchor-only clears a UDF anchor at sector 256 first, so that the
// seed's volume is found through the anchor in its last sector.
#include "isolib/fuzz/compact_image.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t kFirstAnchorOffset = 256 * compact_image::kSectorSize;
constexpr char kAnchorTagId = 2;

std::string read_file(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const char* path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool last_anchor_only = argc == 5 && std::string(argv[4]) == "--last-anchor-only";
    if (argc != 4 && !last_anchor_only) {
        std::fprintf(stderr, "usage: %s IMAGE OPEN_SEED RESAVE_SEED [--last-anchor-only]\n", argv[0]);
        return 2;
    }
    try {
        std::string image = read_file(argv[1]);
        if (last_anchor_only && image.size() > kFirstAnchorOffset && image[kFirstAnchorOffset] == kAnchorTagId &&
            image[kFirstAnchorOffset + 1] == 0)
            image.replace(kFirstAnchorOffset, compact_image::kSectorSize, compact_image::kSectorSize, '\0');
        const std::string seed = compact_image::encode(image);
        write_file(argv[2], seed);
        write_file(argv[3], std::string(1, '\0') + seed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
