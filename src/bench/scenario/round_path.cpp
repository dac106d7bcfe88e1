/*
 * Keeps the rounds of nested repeat blocks as a chain of counted nodes, each pointing to the block
 * outside it, so that paths share their outer part. A node's count is the number of paths and
 * inner nodes that point at it. The counts are plain integers, so paths that share nodes must not
 * be copied or destroyed in several threads at once.
 */
#include "bench/scenario/round_path.h"

#include <utility>
#include <vector>

#include "bench/output/text_format.h"

namespace bench {

RoundPath::RoundPath(const RoundPath& outer, std::int64_t round, std::int64_t rounds)
    : node_(new Node{round, rounds, outer.node_, 1}) {
    if (outer.node_ != nullptr) ++outer.node_->users;
}

RoundPath::RoundPath(const RoundPath& other) : node_(other.node_) {
    if (node_ != nullptr) ++node_->users;
}

RoundPath::RoundPath(RoundPath&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}

RoundPath& RoundPath::operator=(const RoundPath& other) {
    // The new node gains its user before the old one loses one: assigning a sole path to itself
    // takes the count 1, 2, 1 instead of down to 0 and a delete.
    if (other.node_ != nullptr) ++other.node_->users;
    release(node_);
    node_ = other.node_;
    return *this;
}

RoundPath& RoundPath::operator=(RoundPath&& other) noexcept {
    if (this != &other) {
        release(node_);
        node_ = std::exchange(other.node_, nullptr);
    }
    return *this;
}

RoundPath::~RoundPath() { release(node_); }

void RoundPath::release(Node* node) {
    while (node != nullptr && --node->users == 0) {
        Node* outer = node->outer;
        delete node;
        node = outer;
    }
}

std::string RoundPath::text() const {
    std::vector<const Node*> blocks;
    for (const Node* node = node_; node != nullptr; node = node->outer) blocks.push_back(node);
    std::string text;
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
        if (!text.empty()) text += ", ";
        text += "round " + signed_to_text((*block)->round) + " of " + signed_to_text((*block)->rounds);
    }
    return text;
}

bool RoundPath::operator==(const RoundPath& other) const {
    const Node* a = node_;
    const Node* b = other.node_;
    while (a != nullptr && b != nullptr) {
        // From a shared node outward both chains are the same, so the rest need not be compared.
        if (a == b) return true;
        if (a->round != b->round || a->rounds != b->rounds) return false;
        a = a->outer;
        b = b->outer;
    }
    return a == b;
}

}  // namespace bench
