// Test rig for the viewer: the console model with scripted keys, a beep
// counter and snapshots of the screen at every key request.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include "console/console.h"
#include "core/halt.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "loop.h"
#include "manual.h"
#include "state.h"

namespace vt {

namespace fs = std::filesystem;

using Key = std::vector<uint8_t>;
inline const Key kF1Key{0, 59}, kF6Key{0, 64}, kF9Key{0, 67}, kHomeKey{0, 71}, kUpKey{0, 72},
    kPageUpKey{0, 73}, kEndKey{0, 79}, kDownKey{0, 80}, kPageDownKey{0, 81}, kEscKey{27}, kEnterKey{13},
    kCtrlCKey{3};
inline Key ch(char c) { return {static_cast<uint8_t>(c)}; }

struct ScriptEnd {};   // the viewer asked for more keys than the script has

struct Shot {
    std::vector<std::string> rows;   // rows[1..25]
    int top_line = 0;
    std::string status_line;
    int beeps = 0;
};

class Rig : public plat::KeySource, public plat::Display {
public:
    explicit Rig(std::vector<Key> keys, std::string program_path = "/opt/dos/TAVRIN.EXE",
                 const tavrin::DocumentBlock& start = tavrin::shipped_data.document)
        : viewer(con, std::move(program_path), start), keys_(std::move(keys)) {
        con.attach(static_cast<plat::KeySource*>(this));
        con.attach(static_cast<plat::Display*>(this));
    }

    // Runs the viewer; its exit code, or the code of the halt that ended it.
    int run() {
        try {
            return tavrin::run_viewer(viewer);
        } catch (const plat::Halt& h) {
            return h.code;
        }
    }

    // Called before the first byte of key i is delivered.
    std::function<void(size_t)> before_key;

    std::vector<Shot> shots;   // the screen when key i was asked for
    int beeps = 0;
    size_t keys_used() const { return next_; }

    bool key_waiting() override {
        if (byte_ == 0) announce();
        return true;
    }
    std::optional<uint8_t> read_key() override {
        if (byte_ == 0) announce();
        uint8_t b = keys_[next_][byte_++];
        if (byte_ == keys_[next_].size()) {
            ++next_;
            byte_ = 0;
            announced_ = false;
        }
        return b;
    }
    void changed(const plat::Console&) override {}
    void flush(const plat::Console&) override {}
    void beep() override { ++beeps; }

    plat::Console con;
    tavrin::Viewer viewer;

private:
    void announce() {
        if (next_ >= keys_.size()) throw ScriptEnd{};
        if (announced_) return;
        announced_ = true;
        Shot s;
        s.rows.resize(26);
        for (int y = 1; y <= 25; ++y) s.rows[static_cast<size_t>(y)] = con.row_text(y);
        s.top_line = viewer.top_line;
        s.status_line = viewer.status_line;
        s.beeps = beeps;
        shots.push_back(std::move(s));
        if (before_key) before_key(next_);
    }

    std::vector<Key> keys_;
    size_t next_ = 0, byte_ = 0;
    bool announced_ = false;
};

// A document line as the screen shows it: 80 columns.
inline std::string row_of(const std::string& text) {
    std::string r = text.substr(0, 80);
    r.resize(80, ' ');
    return r;
}

inline std::string manual_line(int i) { return tavrin::kManual[i]; }

// A small tmpfs for a full disk, mounted at a fresh directory; ok() is false
// (and why() says why) where mounting is refused, as for a user not root.
class SmallDisk {
public:
    explicit SmallDisk(size_t bytes) {
        std::string opts = "size=" + std::to_string(bytes) + ",mode=0777";
        if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, opts.c_str()) == 0) mounted_ = true;
        else why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }
    const fs::path& path() const { return path_; }
    // Fills what is left with one file, so the next write finds no room.
    void fill() const {
        std::ofstream out(path_ / "filler", std::ios::binary);
        std::string block(4096, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {}
        out.close();
        std::ofstream last(path_ / "filler2", std::ios::binary);
        while (last.put('f')) {}
    }

private:
    zt::TempDir mount_point_;
    fs::path path_ = mount_point_.path();
    bool mounted_ = false;
    std::string why_;
};

using zt::read_file;
using zt::write_file;
using zt::WorkDir;

// The 31 bytes of the tag as a short string.
inline std::string tag_bytes() {
    return std::string(reinterpret_cast<const char*>(&tavrin::shipped_data.tag_copy), 31);
}

inline std::vector<size_t> find_all(const std::string& hay, const std::string& needle) {
    std::vector<size_t> at;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        at.push_back(p);
    return at;
}

inline std::string built_tavrin() { return std::string(ZT_BINARY_DIR) + "/tavrin"; }

}  // namespace vt
