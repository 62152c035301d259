#include "volume/host/alias_tree.h"

#include <algorithm>
#include <cstring>

namespace plat {
namespace {
size_t hash(uint32_t parent, std::string_view alias) {
    uint64_t h = 1469598103934665603ull ^ (parent * 0x9E3779B97F4A7C15ull);
    for (char c : alias) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // The multiplications carry only upwards, and the slot is taken from
    // the low bits: fold the high bits down, or similar names of sibling
    // directories crowd into long runs of slots.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<size_t>(h);
}
}  // namespace

AliasTree::AliasTree() : slots_(64, 0), host_slots_(64, 0) {
    nodes_.push_back(Node{none, 0, 0, 0, {}});
}

// Open addressing over `slots`: the slot holding the node of `parent` whose
// key (alias or host name, as `key_of` tells) is `key`, or the free slot
// where it would go.
template <typename KeyOf>
size_t AliasTree::probe(const std::vector<uint32_t>& slots, uint32_t parent, std::string_view key,
                        KeyOf key_of) const {
    size_t mask = slots.size() - 1;
    for (size_t i = hash(parent, key) & mask;; i = (i + 1) & mask) {
        uint32_t s = slots[i];
        if (s == 0) return i;
        const Node& n = nodes_[s - 1];
        if (n.parent == parent && (this->*key_of)(n) == key) return i;
    }
}

size_t AliasTree::slot_of(uint32_t parent, std::string_view alias) const {
    return probe(slots_, parent, alias, &AliasTree::alias_of);
}

// A host name replaced on the host leaves its slot behind; it matches no
// node's name any more, and the next growth drops it.
size_t AliasTree::host_slot_of(uint32_t parent, std::string_view host_name) const {
    return probe(host_slots_, parent, host_name, &AliasTree::name_of);
}

void AliasTree::grow() {
    slots_.assign(slots_.size() * 2, 0);
    host_slots_.assign(slots_.size(), 0);
    for (uint32_t id = 1; id < nodes_.size(); ++id) {
        const Node& n = nodes_[id];
        slots_[slot_of(n.parent, alias_of(n))] = id + 1;
        host_slots_[host_slot_of(n.parent, name_of(n))] = id + 1;
    }
}

uint32_t AliasTree::find(uint32_t parent, std::string_view alias) const {
    uint32_t s = slots_[slot_of(parent, alias)];
    return s == 0 ? none : s - 1;
}

uint32_t AliasTree::put(uint32_t parent, std::string_view alias, std::string_view host_name) {
    alias = alias.substr(0, sizeof(Node::alias));
    size_t i = slot_of(parent, alias);
    if (slots_[i] != 0) {
        // Aliases are pinned for the run, so a known alias names the same
        // host directory unless that one was replaced on the host: follow
        // the newcomer then.
        Node& n = nodes_[slots_[i] - 1];
        if (name_of(n) != host_name) {
            n.name_off = static_cast<uint32_t>(names_.size());
            n.name_len = static_cast<uint16_t>(host_name.size());
            names_ += host_name;
            host_slots_[host_slot_of(parent, host_name)] = slots_[i];
        }
        return slots_[i] - 1;
    }
    Node n{parent, static_cast<uint32_t>(names_.size()), static_cast<uint16_t>(host_name.size()),
           static_cast<uint8_t>(alias.size()), {}};
    std::memcpy(n.alias, alias.data(), alias.size());
    names_ += host_name;
    nodes_.push_back(n);
    uint32_t id = static_cast<uint32_t>(nodes_.size() - 1);
    slots_[i] = id + 1;
    host_slots_[host_slot_of(parent, host_name)] = id + 1;
    if (nodes_.size() * 2 > slots_.size()) grow();
    return id;
}

std::string AliasTree::alias_of_host(uint32_t parent, std::string_view host_name) const {
    uint32_t s = host_slots_[host_slot_of(parent, host_name)];
    return s == 0 ? std::string() : std::string(alias_of(nodes_[s - 1]));
}

std::string AliasTree::host_path(uint32_t node) const {
    if (node == root) return ".";
    std::string path;
    for (uint32_t n : chain_of(node)) {
        if (!path.empty()) path += '/';
        path += name_of(nodes_[n]);
    }
    return path;
}

std::string AliasTree::dos_path(uint32_t node) const {
    std::string path = "\\";
    for (uint32_t n : chain_of(node)) {
        path += alias_of(nodes_[n]);
        path += '\\';
    }
    return path;
}

std::vector<uint32_t> AliasTree::chain_of(uint32_t node) const {
    std::vector<uint32_t> chain;
    for (uint32_t n = node; n != root; n = nodes_[n].parent) chain.push_back(n);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

}  // namespace plat
