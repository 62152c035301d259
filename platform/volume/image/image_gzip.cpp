// A gzip-compressed image read in place. Opening inflates the whole stream
// once, checking every member's CRC and length and noting restart points (a
// block boundary and the 32 KiB of output before it); a read later inflates
// from the nearest restart point and keeps the pages it passes.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <map>
#include <vector>

#include "volume/image/byte_fields.h"
#include "volume/image/gzip_member.h"
#include "volume/image/image_source.h"

namespace plat {
namespace {

constexpr size_t kWindowBytes = 32768;            // deflate's back-reference reach
constexpr size_t kInputChunk = 65536;
constexpr size_t kPage = 128 * 1024;         // unit of the read cache
constexpr size_t kCachedPages = 32;
constexpr size_t kMaxPoints = 1024;         // bounds the index at 32 MiB of windows
constexpr uint64_t kFirstSpan = 1 << 20;    // output between restart points, doubled as needed

struct RestartPoint {
    uint64_t out = 0;      // offset in the uncompressed image
    uint64_t in = 0;       // offset in the file of the first whole byte of deflate data
    int bits = 0;          // bits of the byte before `in` that still belong to the stream
    std::vector<uint8_t> window;   // empty at the start of a member
};

// Where each member's deflate data starts, from its header; 0, with `why`
// set, when the bytes at `off` are not a gzip member header.
uint64_t member_data_start(ImageSource& src, uint64_t off, std::string& why) {
    GzipMemberHeader h{};
    const size_t have = static_cast<size_t>(std::min<uint64_t>(sizeof h, src.size() - off));
    if (!src.read(off, &h, have)) {
        why = "gzip: cannot read the header at byte " + std::to_string(off);
        return 0;
    }
    if (have < sizeof h.magic || !matches(h.magic, kGzipMagic)) {
        why = "gzip: bytes after member ending at " + std::to_string(off) + " are not another gzip member";
        return 0;
    }
    if (have < sizeof h) {
        why = "gzip: the header is cut short";
        return 0;
    }
    if (h.method != kGzipDeflate) {
        why = "gzip: compression method " + std::to_string(h.method) + " is not deflate";
        return 0;
    }
    if (h.flags & kGzipReservedFlags) {
        why = "gzip: reserved header flags are set";
        return 0;
    }
    uint64_t p = off + sizeof h;
    if (h.flags & kGzipExtra) {
        GzipExtraLength length;
        if (!src.read(p, &length, sizeof length)) {
            why = "gzip: the header is cut short";
            return 0;
        }
        p += sizeof length + length;
    }
    for (uint8_t flag : {kGzipName, kGzipComment}) {   // zero-terminated, in this order
        if (!(h.flags & flag)) continue;
        for (uint8_t c = 1; c != 0; ++p) {
            if (!src.read(p, &c, 1)) {
                why = "gzip: the header is cut short";
                return 0;
            }
        }
    }
    if (h.flags & kGzipHeaderCrc) p += kGzipHeaderCrcBytes;
    if (p >= src.size()) {
        why = "gzip: the header is cut short";
        return 0;
    }
    return p;
}

// A raw inflate stream fed from the compressed source.
class Inflater {
public:
    explicit Inflater(ImageSource& src) : src_(src) {
        std::memset(&z_, 0, sizeof z_);
        ok_ = inflateInit2(&z_, -15) == Z_OK;
    }
    ~Inflater() {
        if (ok_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Starts again at a restart point.
    bool restart(const RestartPoint& p) {
        if (!ok_ || inflateReset(&z_) != Z_OK) return false;
        in_pos_ = p.in;
        z_.avail_in = 0;
        if (p.bits) {
            uint8_t c;
            if (p.in == 0 || !src_.read(p.in - 1, &c, 1)) return false;
            if (inflatePrime(&z_, p.bits, c >> (8 - p.bits)) != Z_OK) return false;
        }
        if (!p.window.empty() &&
            inflateSetDictionary(&z_, p.window.data(), static_cast<uInt>(p.window.size())) != Z_OK)
            return false;
        return true;
    }

    // Inflates into dst[0..n) up to the end of a block (Z_BLOCK); returns
    // zlib's result and the bytes produced.
    int step(uint8_t* dst, size_t n, size_t& produced, int flush) {
        if (z_.avail_in == 0) {
            const uint64_t left = src_.size() > in_pos_ ? src_.size() - in_pos_ : 0;
            const size_t take = static_cast<size_t>(std::min<uint64_t>(left, kInputChunk));
            if (take == 0) return Z_BUF_ERROR;   // the file ends inside the stream
            if (!src_.read(in_pos_, in_.data(), take)) return Z_ERRNO;
            in_pos_ += take;
            z_.next_in = in_.data();
            z_.avail_in = static_cast<uInt>(take);
        }
        z_.next_out = dst;
        z_.avail_out = static_cast<uInt>(n);
        int r = inflate(&z_, flush);
        produced = n - z_.avail_out;
        return r;
    }

    uint64_t consumed() const { return in_pos_ - z_.avail_in; }   // file offset of the next input byte
    // Whether inflate stopped at the end of a block that is not the
    // stream's last (zlib's data_type: 128 there, plus 64 in the last block),
    // and how many bits of the last byte read it has not used yet.
    bool between_blocks() const { return (z_.data_type & 128) && !(z_.data_type & 64); }
    int unused_bits() const { return z_.data_type & 7; }

private:
    ImageSource& src_;
    z_stream z_;
    bool ok_ = false;
    uint64_t in_pos_ = 0;
    std::array<uint8_t, kInputChunk> in_{};
};

class GzipSource : public ImageSource {
public:
    explicit GzipSource(std::unique_ptr<ImageSource> file) : file_(std::move(file)) {}

    // The first pass: sizes, checksums and restart points.
    bool index(std::string& why) {
        uint64_t member = 0, out = 0, span = kFirstSpan, last_point = 0;
        std::vector<uint8_t> window(kWindowBytes);
        size_t wpos = 0;   // circular: the next byte of output goes to window[wpos]
        bool wrapped = false;
        Inflater inf(*file_);
        auto keep_point = [&](RestartPoint p) {
            points_.push_back(std::move(p));
            last_point = out;
            if (points_.size() >= kMaxPoints) {
                thin_out();
                span *= 2;
            }
        };
        while (member < file_->size()) {
            const uint64_t data = member_data_start(*file_, member, why);
            if (data == 0) return false;
            RestartPoint start;
            start.out = out;
            start.in = data;
            if (!inf.restart(start)) return fail_zlib(why, data);
            if (points_.empty() || out - last_point >= span) keep_point(std::move(start));
            uint32_t crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
            uint64_t member_out = 0;
            for (;;) {
                size_t produced = 0;
                const int r = inf.step(window.data() + wpos, kWindowBytes - wpos, produced, Z_BLOCK);
                crc = static_cast<uint32_t>(crc32(crc, window.data() + wpos, static_cast<uInt>(produced)));
                out += produced;
                member_out += produced;
                wpos += produced;
                if (wpos == kWindowBytes) {
                    wpos = 0;
                    wrapped = true;
                }
                if (r == Z_STREAM_END) break;
                if (r == Z_ERRNO) {
                    why = "gzip: cannot read the compressed data";
                    return false;
                }
                if (r == Z_BUF_ERROR && produced == 0) {
                    why = "gzip: the compressed data is cut short";
                    return false;
                }
                if (r != Z_OK && r != Z_BUF_ERROR) return fail_zlib(why, inf.consumed());
                if (inf.between_blocks() && out - last_point >= span) {
                    RestartPoint p;
                    p.out = out;
                    p.in = inf.consumed();
                    p.bits = inf.unused_bits();
                    p.window.resize(kWindowBytes);
                    std::copy(window.begin() + static_cast<long>(wpos), window.end(), p.window.begin());
                    std::copy(window.begin(), window.begin() + static_cast<long>(wpos),
                              p.window.begin() + static_cast<long>(kWindowBytes - wpos));
                    if (!wrapped) p.window.erase(p.window.begin(), p.window.begin() + static_cast<long>(kWindowBytes - wpos));
                    keep_point(std::move(p));
                }
            }
            GzipTrailer trailer;
            const uint64_t end = inf.consumed();
            if (!file_->read(end, &trailer, sizeof trailer)) {
                why = "gzip: the member ending at byte " + std::to_string(end) + " has no trailer";
                return false;
            }
            if (trailer.crc != crc) {
                why = "gzip: the CRC of the data does not match (the file is damaged)";
                return false;
            }
            if (trailer.size != static_cast<uint32_t>(member_out)) {
                why = "gzip: the stored length does not match the data (the file is damaged)";
                return false;
            }
            member = end + sizeof trailer;
            // Some tools pad the end with zeros.
            if (member < file_->size() && only_zeros_from(member)) break;
        }
        size_ = out;
        return true;
    }

    bool read(uint64_t off, void* dst, size_t n) override {
        if (off > size_ || n > size_ - off) return false;
        auto* d = static_cast<uint8_t*>(dst);
        while (n > 0) {
            const uint64_t page = off / kPage;
            const std::vector<uint8_t>* bytes = cached(page);
            if (!bytes) bytes = fill(page);
            if (!bytes) return false;
            const size_t at = static_cast<size_t>(off - page * kPage);
            const size_t take = std::min(n, bytes->size() - at);
            std::memcpy(d, bytes->data() + at, take);
            d += take;
            off += take;
            n -= take;
        }
        return true;
    }

private:
    static bool fail_zlib(std::string& why, uint64_t at) {
        why = "gzip: the compressed data is damaged near byte " + std::to_string(at);
        return false;
    }

    // Drops every other restart point but the first; reading goes on across
    // members by itself, so any point may go.
    void thin_out() {
        std::vector<RestartPoint> kept;
        for (size_t i = 0; i < points_.size(); i += 2) kept.push_back(std::move(points_[i]));
        points_ = std::move(kept);
    }

    bool only_zeros_from(uint64_t off) {
        std::array<uint8_t, 4096> buf;
        while (off < file_->size()) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), file_->size() - off));
            if (!file_->read(off, buf.data(), n)) return false;
            if (std::any_of(buf.begin(), buf.begin() + static_cast<long>(n), [](uint8_t b) { return b != 0; }))
                return false;
            off += n;
        }
        return true;
    }

    const std::vector<uint8_t>* cached(uint64_t page) {
        auto it = pages_.find(page);
        if (it == pages_.end()) return nullptr;
        lru_.splice(lru_.begin(), lru_, it->second.second);
        return &it->second.first;
    }

    void keep(uint64_t page, std::vector<uint8_t> bytes) {
        if (pages_.count(page)) return;
        if (pages_.size() >= kCachedPages) {
            pages_.erase(lru_.back());
            lru_.pop_back();
        }
        lru_.push_front(page);
        pages_.emplace(page, std::make_pair(std::move(bytes), lru_.begin()));
    }

    // Inflates from the last restart point at or before the page, keeping
    // every whole page on the way (a walk tends to read on from there).
    const std::vector<uint8_t>* fill(uint64_t page) {
        const uint64_t want = page * kPage;
        auto it = std::upper_bound(points_.begin(), points_.end(), want,
                                   [](uint64_t v, const RestartPoint& p) { return v < p.out; });
        if (it == points_.begin()) return nullptr;
        --it;
        Inflater inf(*file_);
        if (!inf.restart(*it)) return nullptr;
        uint64_t out = it->out;
        uint64_t cur = out / kPage;
        std::vector<uint8_t> buf(kPage);
        size_t have = static_cast<size_t>(out - cur * kPage);   // bytes of page `cur` before `out`
        const uint64_t stop = std::min<uint64_t>(page + 4, (size_ + kPage - 1) / kPage);
        while (cur < stop) {
            size_t produced = 0;
            const int r = inf.step(buf.data() + have, kPage - have, produced, Z_NO_FLUSH);
            have += produced;
            out += produced;
            const bool page_full = have == kPage || out == size_;
            if (page_full) {
                buf.resize(have);
                if (cur * kPage >= it->out) keep(cur, buf);   // a page begun before the point is partial
                if (out == size_) break;
                ++cur;
                buf.assign(kPage, 0);
                have = 0;
            }
            if (r == Z_STREAM_END) {
                // The next member starts after this one's trailer; the
                // first pass has checked that it is there and sound.
                std::string unused;
                RestartPoint member;
                member.out = out;
                member.in = member_data_start(*file_, inf.consumed() + sizeof(GzipTrailer), unused);
                if (member.in == 0 || !inf.restart(member)) break;
                continue;
            }
            if (r != Z_OK && !(r == Z_BUF_ERROR && produced > 0)) break;
        }
        return cached(page);
    }

    std::unique_ptr<ImageSource> file_;
    std::vector<RestartPoint> points_;
    std::list<uint64_t> lru_;
    std::map<uint64_t, std::pair<std::vector<uint8_t>, std::list<uint64_t>::iterator>> pages_;
};

}  // namespace

std::unique_ptr<ImageSource> open_gzip_image(std::unique_ptr<ImageSource> file, std::string& why) {
    if (!file) return nullptr;
    auto gz = std::make_unique<GzipSource>(std::move(file));
    if (!gz->index(why)) return nullptr;
    return gz;
}

}  // namespace plat
