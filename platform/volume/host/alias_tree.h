// The directories of a host volume found so far, as a tree keyed by their DOS
// names: turns a DOS directory path into the host path below the volume root
// without listing every directory on the way again.
//
// Node 0 is the root. put() records a subdirectory found by a listing;
// alias_of_host() gives the name a host directory was given before, so that
// it keeps it for the whole run; find() looks one step down;
// parent() one step up; host_path() gives the path relative to the root ("."
// for the root itself), dos_path() the path by aliases ("\DOS\UTIL\"). A
// directory costs its host name and about 36 bytes (more while the vectors
// have room to spare).
//
// Example:
//   AliasTree t;
//   uint32_t d = t.put(AliasTree::root, "LONGNA~1", "long name");
//   t.find(AliasTree::root, "LONGNA~1") == d;  t.host_path(d) == "long name"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class AliasTree {
public:
    static constexpr uint32_t root = 0;
    static constexpr uint32_t none = UINT32_MAX;

    AliasTree();
    uint32_t put(uint32_t parent, std::string_view alias, std::string_view host_name);
    uint32_t find(uint32_t parent, std::string_view alias) const;
    // The alias recorded for host directory `host_name` below `parent`, or
    // empty when none was.
    std::string alias_of_host(uint32_t parent, std::string_view host_name) const;
    uint32_t parent(uint32_t node) const { return nodes_[node].parent; }
    std::string host_path(uint32_t node) const;
    std::string_view host_name(uint32_t node) const { return name_of(nodes_[node]); }
    // The DOS path of the node: "\" for the root, "\DOS\UTIL\" below it.
    std::string dos_path(uint32_t node) const;

private:
    struct Node {
        uint32_t parent;
        uint32_t name_off;   // into names_
        uint16_t name_len;
        uint8_t alias_len;
        char alias[12];
    };
    std::string_view alias_of(const Node& n) const { return {n.alias, n.alias_len}; }
    std::string_view name_of(const Node& n) const { return {names_.data() + n.name_off, n.name_len}; }
    std::vector<uint32_t> chain_of(uint32_t node) const;   // root's child first, node last
    template <typename KeyOf>
    size_t probe(const std::vector<uint32_t>& slots, uint32_t parent, std::string_view key, KeyOf key_of) const;
    size_t slot_of(uint32_t parent, std::string_view alias) const;
    void grow();

    std::vector<Node> nodes_;
    std::string names_;
    size_t host_slot_of(uint32_t parent, std::string_view host_name) const;
    std::vector<uint32_t> slots_;        // by parent and alias; open addressing: node index + 1, 0 is free
    std::vector<uint32_t> host_slots_;   // the same by parent and host name
};

}  // namespace plat
